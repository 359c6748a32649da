/*
 * Builds the table of the running system once, on the first call, through a static local whose
 * initialisation the language runs only once even when threads race. ProcessIdToSessionId is
 * looked up by name in kernel32. Each other entry is bound directly to its imported function.
 */
#include "platform/VnWin32API.h"

#include "platform/ProcAddress.h"

const CVnWin32API& CVnWin32API::System()
{
    static const CVnWin32API table = [] {
        CVnWin32API api;
        // This entry is null when the module or the name is not found, so callers must test it
        // before calling. Every other entry below is always set.
        api.ProcessIdToSessionId =
            GetProc<ProcessIdToSessionIdFn>(GetModuleHandleA("kernel32.dll"), "ProcessIdToSessionId");
        api.ExitWindowsEx = ::ExitWindowsEx;
        api.GetModuleFileNameA = ::GetModuleFileNameA;
        api.OpenSCManagerA = ::OpenSCManagerA;
        api.OpenServiceA = ::OpenServiceA;
        api.CreateServiceA = ::CreateServiceA;
        api.DeleteService = ::DeleteService;
        api.CloseServiceHandle = ::CloseServiceHandle;
        api.LockServiceDatabase = ::LockServiceDatabase;
        api.UnlockServiceDatabase = ::UnlockServiceDatabase;
        api.ChangeServiceConfigA = ::ChangeServiceConfigA;
        api.ChangeServiceConfig2A = ::ChangeServiceConfig2A;
        api.QueryServiceConfigA = ::QueryServiceConfigA;
        api.QueryServiceConfig2A = ::QueryServiceConfig2A;
        api.ControlService = ::ControlService;
        api.QueryServiceStatus = ::QueryServiceStatus;
        api.EnumServicesStatusExA = ::EnumServicesStatusExA;
        api.StartServiceCtrlDispatcherA = ::StartServiceCtrlDispatcherA;
        api.RegisterServiceCtrlHandlerA = ::RegisterServiceCtrlHandlerA;
        api.SetServiceStatus = ::SetServiceStatus;
        api.OpenProcessToken = ::OpenProcessToken;
        api.LookupPrivilegeValueA = ::LookupPrivilegeValueA;
        api.AdjustTokenPrivileges = ::AdjustTokenPrivileges;
        api.CheckTokenMembership = ::CheckTokenMembership;
        return api;
    }();
    return table;
}
