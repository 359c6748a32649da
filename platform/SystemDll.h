#pragma once
#include <windows.h>

// Loads a DLL from the system folder only, its imports looked up as DllSearchFlags says. name must be
// a plain file name; LOAD_WITH_ALTERED_SEARCH_PATH is dropped from flags. Null when the name is null or
// not a plain file name, or the folder is unknown.
HMODULE LoadSystemDll(const wchar_t* name, DWORD flags);

// Limits the process's default DLL search to the system folder (SetDefaultDllDirectories); false
// where the system lacks the function or refuses.
bool RestrictDllSearchPath();

// Where a DLL loaded by full path looks for the libraries it imports: its own folder, then the system
// folder (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32), where the system knows
// those flags; otherwise LOAD_WITH_ALTERED_SEARCH_PATH, its own folder first and then the system's
// standard search.
DWORD DllSearchFlags(bool systemHasSearchFlags);
// kernel32 has AddDllDirectory: Windows 8 on, and Vista or 7 with KB2533623.
bool SystemHasDllSearchFlags();

// Loads a DLL by its full path with DllSearchFlags for this system. Null with 87 for a path that is not
// full: a relative name would be searched for and could load another file than the one meant.
HMODULE LoadDllByFullPath(const wchar_t* path);
