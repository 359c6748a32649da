#pragma once
#include <windows.h>

// Libraries loaded for their resources, once per full path (LoadDllByFullPath), and kept loaded for
// the life of the process: what callers took from them stays valid. Safe from any thread.
// Null when the library cannot be loaded; GetLastError() then tells why.
HMODULE VnLoadCachedLibrary(const char* fullPath);
