#pragma once
#include <windows.h>

#include <string>

// Creates a folder and every missing parent, through the "\\?\" form so that deep paths work; the
// levels it makes get the given security, or inherit from above without it. True on success;
// *error is 183 when the folder already existed.
bool CreateDirectoryTree(const wchar_t* path, DWORD* error, SECURITY_ATTRIBUTES* security = nullptr);
// The same for a path in the ANSI code page: 0, or the error (183 when a file has the folder's name).
// Unlike CreateDirectoryPath it never deletes a file that stands in the way.
DWORD CreateDirectoryTreeA(const std::string& path, SECURITY_ATTRIBUTES* security = nullptr);
