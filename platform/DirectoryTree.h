#pragma once
#include <windows.h>

// Creates a folder and every missing parent, through the "\\?\" form so that deep paths work.
// True on success; *error is 183 when the folder already existed.
bool CreateDirectoryTree(const wchar_t* path, DWORD* error);
