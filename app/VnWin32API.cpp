/*
 * Builds the process's Win32 function table once, on the first call; ProcessIdToSessionId is
 * looked up by name in kernel32.
 */
#include "app/VnWin32API.h"

#include "platform/ProcAddress.h"

const CVnWin32API& CVnWin32API::System()
{
    static const CVnWin32API table = [] {
        CVnWin32API api;
        api.ProcessIdToSessionId =
            GetProc<ProcessIdToSessionIdFn>(GetModuleHandleA("kernel32.dll"), "ProcessIdToSessionId");
        api.ExitWindowsEx = ::ExitWindowsEx;
        return api;
    }();
    return table;
}
