#pragma once
#include <windows.h>

// The process: parameters, branches, auxiliary threads and the exit code. No C++ exception leaves
// it: an allocation failure ends the process with ERROR_NOT_ENOUGH_MEMORY.
DWORD VnInstMain(HINSTANCE instance, const char* commandLine);
