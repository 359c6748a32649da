#include "platform/WellKnownFolders.h"

#include "platform/Handles.h"

#include <cwchar>
#include <vector>

namespace {

const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

VnWellKnownFolders ReadWellKnownFolders()
{
    VnWellKnownFolders folders;
    folders.systemRoot = ReadFolderVariable(L"SystemRoot");
    folders.allUsersProfile = ReadFolderVariable(L"ALLUSERSPROFILE");
    folders.appData = ReadFolderVariable(L"APPDATA");
    folders.programFilesX86 = ReadFolderVariable(L"ProgramFiles(x86)");
    folders.commonProgramFilesX86 = ReadFolderVariable(L"CommonProgramFiles(x86)");
    folders.commonProgramW6432 = ReadFolderVariable(L"CommonProgramW6432");
    folders.programW6432 = ReadFolderVariable(L"ProgramW6432");
    folders.programFilesDir =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"ProgramFilesDir", KEY_WOW64_64KEY);
    folders.commonFilesDir =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CommonFilesDir", KEY_WOW64_64KEY);
    return folders;
}

} // namespace

const VnWellKnownFolders& GetWellKnownFolders()
{
    static const VnWellKnownFolders folders = ReadWellKnownFolders();
    return folders;
}

std::wstring ReadFolderVariable(const wchar_t* name)
{
    wchar_t buffer[kMaxWellKnownFolder + 1] = {};
    DWORD length = GetEnvironmentVariableW(name, buffer, kMaxWellKnownFolder + 1);
    // A value that does not fit returns the size it needs instead of its length.
    if (length == 0 || length > kMaxWellKnownFolder)
        return std::wstring();
    return std::wstring(buffer, length);
}

std::wstring ReadFolderValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName, REGSAM view)
{
    CHKey key;
    if (RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE | view, key.Put()) != ERROR_SUCCESS)
        return std::wstring();
    // Room for the longest text kept plus its terminator, which the stored value may lack.
    std::vector<wchar_t> buffer(kMaxWellKnownFolder + 1);
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::wstring();
    size_t length = wcsnlen(buffer.data(), size / sizeof(wchar_t));
    if (length > kMaxWellKnownFolder)
        return std::wstring();
    return std::wstring(buffer.data(), length);
}
