#pragma once
#include <windows.h>

#include <string>

// Who besides SYSTEM and the Administrators group may read a folder the engine makes for itself.
enum class VnFolderReaders
{
    None,
    Users,
};

// The descriptor of such a folder in SDDL: SYSTEM and Administrators full control, Users read and
// execute when asked, inherited by everything made inside and nothing inherited from above, so
// what the engine keeps there is written by no one else.
const char* VnFolderSddl(VnFolderReaders readers);

using VnCreateFolderFn = BOOL(WINAPI*)(LPCSTR path, LPSECURITY_ATTRIBUTES security);

// Makes one folder with that descriptor in one step: 0, ERROR_ALREADY_EXISTS when the name is
// taken (a folder someone else made is never taken over), or the error.
DWORD VnCreateProtectedFolder(const std::string& path, VnFolderReaders readers,
                              VnCreateFolderFn create = ::CreateDirectoryA);
