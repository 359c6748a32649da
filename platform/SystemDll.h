#pragma once
#include <windows.h>

// Loads a DLL from the system folder only. name must be a plain file name; LOAD_WITH_ALTERED_SEARCH_PATH
// is dropped from flags. Null when the name is null or not a plain file name, or the folder is unknown.
HMODULE LoadSystemDll(const wchar_t* name, DWORD flags);

// Limits the process's default DLL search to the system folder (SetDefaultDllDirectories); false
// where the system lacks the function or refuses.
bool RestrictDllSearchPath();
