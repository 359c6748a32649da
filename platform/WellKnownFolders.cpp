/*
 * Reads the standard folder paths once, on first request, and keeps them for the life of the
 * process. Most come from the machine's own environment variables, APPDATA comes from the process
 * environment, and two come from the 64-bit registry view. A text that is missing, unreadable or
 * longer than kMaxWellKnownFolder becomes empty; it never fails the whole read.
 */
#include "platform/WellKnownFolders.h"

#include "platform/Handles.h"
#include "platform/MachineEnvironment.h"

#include <cwchar>
#include <vector>

namespace {

const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// The machine's own texts, not the inherited environment's, whichever runs first.
std::wstring MachineValue(const std::vector<VnMachineVariable>& machine, const wchar_t* name)
{
    // A value that is too long is passed over like a missing one, so a later variable with the
    // same name can still match.
    for (const VnMachineVariable& variable : machine)
        if (variable.name == name && variable.value.size() <= kMaxWellKnownFolder)
            return variable.value;
    return std::wstring();
}

VnWellKnownFolders ReadWellKnownFolders()
{
    std::vector<VnMachineVariable> machine;
    std::wstring failed;
    VnMachineFolderVariables(VnReadMachineFolderSource(), machine, failed);
    VnWellKnownFolders folders;
    folders.systemRoot = MachineValue(machine, L"SystemRoot");
    folders.allUsersProfile = MachineValue(machine, L"ALLUSERSPROFILE");
    folders.appData = ReadFolderVariable(L"APPDATA");
    folders.programFilesX86 = MachineValue(machine, L"ProgramFiles(x86)");
    folders.commonProgramFilesX86 = MachineValue(machine, L"CommonProgramFiles(x86)");
    folders.commonProgramW6432 = MachineValue(machine, L"CommonProgramW6432");
    folders.programW6432 = MachineValue(machine, L"ProgramW6432");
    folders.programFilesDir =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"ProgramFilesDir", KEY_WOW64_64KEY);
    folders.commonFilesDir =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CommonFilesDir", KEY_WOW64_64KEY);
    return folders;
}

} // namespace

const VnWellKnownFolders& GetWellKnownFolders()
{
    // The language builds this static local only once, even when threads race to it, so every
    // caller sees the same texts.
    static const VnWellKnownFolders folders = ReadWellKnownFolders();
    return folders;
}

std::wstring ReadFolderVariable(const wchar_t* name)
{
    wchar_t buffer[kMaxWellKnownFolder + 1] = {};
    // The buffer holds 260 characters plus the terminator. A 260-character value returns 260,
    // while a 261-character value returns 262, the size it needs, and is refused.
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
    // The size is counted in bytes: 261 units of two bytes each, 522. After the call it holds the
    // number of bytes written.
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::wstring();
    // The value may be stored with or without its terminator. For example, "C:\A" stored as 8 or
    // 10 bytes gives a length of 4 either way.
    size_t length = wcsnlen(buffer.data(), size / sizeof(wchar_t));
    // A 261-character value stored without a terminator fills the whole buffer, and it is refused
    // here.
    if (length > kMaxWellKnownFolder)
        return std::wstring();
    return std::wstring(buffer.data(), length);
}
