#pragma once
#include <windows.h>

#include <string>

// The system's standard folders as the machine names them (the variables of MachineEnvironment.h, never
// the inherited block, but for the user's own APPDATA) and the 64-bit registry view. Each text is at
// most kMaxWellKnownFolder characters; one that is missing or longer is empty.
struct VnWellKnownFolders
{
    std::wstring systemRoot;            // "SystemRoot"
    std::wstring allUsersProfile;       // "ALLUSERSPROFILE"
    std::wstring appData;               // "APPDATA"
    std::wstring programFilesX86;       // "ProgramFiles(x86)"
    std::wstring commonProgramFilesX86; // "CommonProgramFiles(x86)"
    std::wstring commonProgramW6432;    // "CommonProgramW6432"
    std::wstring programW6432;          // "ProgramW6432"
    std::wstring programFilesDir;       // "ProgramFilesDir", 64-bit view
    std::wstring commonFilesDir;        // "CommonFilesDir", 64-bit view
};

constexpr DWORD kMaxWellKnownFolder = 260;

// Read on first use and kept for the life of the process.
const VnWellKnownFolders& GetWellKnownFolders();

// The readers behind it.
std::wstring ReadFolderVariable(const wchar_t* name);
// A REG_SZ or REG_EXPAND_SZ value as stored (not expanded); view is KEY_WOW64_64KEY or KEY_WOW64_32KEY.
std::wstring ReadFolderValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName, REGSAM view);
