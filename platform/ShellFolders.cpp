/*
 * Finds shell folder paths, either through SHGetFolderPathA of a SHFolder.dll loaded for the call
 * or through SHGetKnownFolderPath.
 */
#include "platform/ShellFolders.h"

#include "platform/Handles.h"
#include "platform/ProcAddress.h"
#include "platform/SystemDll.h"

#include <shlobj.h>
#include <windows.h>

#include <memory>

bool GetShellFolderPath(int csidl, std::string& path)
{
    using SHGetFolderPathAFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    // Loaded by its full system path; shfolder frees it when the function returns.
    CModule shfolder(LoadSystemDll(L"SHFolder.dll", 0));
    if (!shfolder)
        return false;
    auto getFolderPath = GetProc<SHGetFolderPathAFn>(shfolder.Get(), "SHGetFolderPathA");
    char buffer[MAX_PATH] = {};
    // Any result but S_OK, S_FALSE included, counts as failure.
    if (!getFolderPath || getFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK)
        return false;
    path = buffer;
    return true;
}

bool GetCommonAppDataPath(std::string& path, bool create)
{
    return GetShellFolderPath(CSIDL_COMMON_APPDATA | (create ? CSIDL_FLAG_CREATE : 0), path);
}

namespace {

struct CoTaskMemDeleter
{
    // SHGetKnownFolderPath's text must be freed with CoTaskMemFree.
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

} // namespace

bool GetKnownFolderPath(const GUID& id, DWORD flags, std::wstring& folder)
{
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, flags, nullptr, &raw);
    // The folder text is the caller's to free even when the call fails.
    std::unique_ptr<wchar_t, CoTaskMemDeleter> path(raw);
    // A null path after a successful call is also treated as a missing folder.
    if (FAILED(hr) || !path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    folder = path.get();
    return true;
}
