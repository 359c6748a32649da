#pragma once
#include <windows.h>

// Win32 functions the process looks up at run time because old systems lack them.
struct CVnWin32API
{
    using ProcessIdToSessionIdFn = BOOL(WINAPI*)(DWORD processId, DWORD* sessionId);
    using ExitWindowsExFn = BOOL(WINAPI*)(UINT flags, DWORD reason);

    ProcessIdToSessionIdFn ProcessIdToSessionId = nullptr;
    ExitWindowsExFn ExitWindowsEx = nullptr;

    // The table of the running system.
    static const CVnWin32API& System();
};
