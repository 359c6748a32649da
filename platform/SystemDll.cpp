/*
 * Loads DLLs so that neither they nor their imports come from an unexpected folder. A name is
 * checked, joined to the known system folder, and loaded with DllSearchFlags.
 * SystemHasDllSearchFlags chooses those flags once per process.
 */
#include "platform/SystemDll.h"

#include "platform/Path.h"
#include "platform/ProcAddress.h"
#include "platform/ShellFolders.h"

#include <knownfolders.h>

#include <string>
#include <string_view>

namespace {

// A separator, drive or stream colon would let the name reach outside the system folder.
bool IsPlainFileName(std::wstring_view name)
{
    // "." and ".." would name the folder or its parent, not a file.
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

} // namespace

HMODULE LoadSystemDll(const wchar_t* name, DWORD flags)
{
    if (!name || !IsPlainFileName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::wstring folder;
    // On failure, the last error is the ERROR_PATH_NOT_FOUND that GetKnownFolderPath set.
    if (!GetKnownFolderPath(FOLDERID_System, 0, folder))
        return nullptr;
    std::wstring path = VnPath::Join(folder, name);
    // Its own imports come from the system folder too, also where SetDefaultDllDirectories is missing.
    return LoadLibraryExW(path.c_str(), nullptr,
                          (flags & ~static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH)) |
                              DllSearchFlags(SystemHasDllSearchFlags()));
}

bool RestrictDllSearchPath()
{
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    auto setDefaultDllDirectories =
        GetProc<SetDefaultDllDirectoriesFn>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    // Looked up by name, so the program still loads where kernel32 lacks the function.
    return setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

DWORD DllSearchFlags(bool systemHasSearchFlags)
{
    return systemHasSearchFlags ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                                : LOAD_WITH_ALTERED_SEARCH_PATH;
}

bool SystemHasDllSearchFlags()
{
    // Checked once per process; kernel32 is always loaded, so GetModuleHandleW finds it.
    static const bool has = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory") != nullptr;
    return has;
}

HMODULE LoadDllByFullPath(const wchar_t* path)
{
    if (!path || !VnPath::IsFull(path)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExW(path, nullptr, DllSearchFlags(SystemHasDllSearchFlags()));
}
