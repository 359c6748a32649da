#pragma once
#include <windows.h>

// The process: parameters, branches, auxiliary threads and the exit code.
DWORD VnInstMain(HINSTANCE instance, const char* commandLine);
