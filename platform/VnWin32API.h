/*
 * Declares a plain table of function pointers, each typed to its Win32 signature, through which
 * the engine makes these calls. Every pointer starts null, so a table built by hand has only the
 * entries that were assigned. System() returns the process-wide table bound to the real functions,
 * and code that takes a table reference can be given either kind of table.
 */
#pragma once
#include <windows.h>

#include <winsvc.h>

// The Win32 functions the engine reaches through a table: those old systems lack are looked up at
// run time, and tests play other systems (a service manager that stores failure actions, a token
// without privileges) through a table of their own.
struct CVnWin32API
{
    using ProcessIdToSessionIdFn = BOOL(WINAPI*)(DWORD processId, DWORD* sessionId);
    using ExitWindowsExFn = BOOL(WINAPI*)(UINT flags, DWORD reason);

    // Check this for null before calling it, because System() leaves it null when the lookup by
    // name fails.
    ProcessIdToSessionIdFn ProcessIdToSessionId = nullptr;
    // In the system table this is the real call, so calling it asks Windows to end the session or
    // restart the machine.
    ExitWindowsExFn ExitWindowsEx = nullptr;

    // The running executable's own path: it cannot be made unreadable on a test machine.
    using GetModuleFileNameAFn = DWORD(WINAPI*)(HMODULE module, LPSTR name, DWORD size);
    // Under the Win32 rules, a result equal to size means the path was cut short.
    GetModuleFileNameAFn GetModuleFileNameA = nullptr;

    // Service control manager.
    using OpenSCManagerAFn = SC_HANDLE(WINAPI*)(LPCSTR machine, LPCSTR database, DWORD access);
    using OpenServiceAFn = SC_HANDLE(WINAPI*)(SC_HANDLE manager, LPCSTR name, DWORD access);
    using CreateServiceAFn = SC_HANDLE(WINAPI*)(SC_HANDLE manager, LPCSTR name, LPCSTR displayName,
                                                DWORD access, DWORD serviceType, DWORD startType,
                                                DWORD errorControl, LPCSTR binaryPath, LPCSTR loadOrderGroup,
                                                LPDWORD tagId, LPCSTR dependencies, LPCSTR startName,
                                                LPCSTR password);
    using DeleteServiceFn = BOOL(WINAPI*)(SC_HANDLE service);
    using CloseServiceHandleFn = BOOL(WINAPI*)(SC_HANDLE handle);
    using LockServiceDatabaseFn = SC_LOCK(WINAPI*)(SC_HANDLE manager);
    using UnlockServiceDatabaseFn = BOOL(WINAPI*)(SC_LOCK lock);
    using ChangeServiceConfigAFn = BOOL(WINAPI*)(SC_HANDLE service, DWORD serviceType, DWORD startType,
                                                 DWORD errorControl, LPCSTR binaryPath, LPCSTR loadOrderGroup,
                                                 LPDWORD tagId, LPCSTR dependencies, LPCSTR startName,
                                                 LPCSTR password, LPCSTR displayName);
    using ChangeServiceConfig2AFn = BOOL(WINAPI*)(SC_HANDLE service, DWORD level, LPVOID info);
    using QueryServiceConfigAFn = BOOL(WINAPI*)(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD size,
                                                LPDWORD needed);
    using QueryServiceConfig2AFn = BOOL(WINAPI*)(SC_HANDLE service, DWORD level, LPBYTE buffer, DWORD size,
                                                 LPDWORD needed);
    using ControlServiceFn = BOOL(WINAPI*)(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
    using QueryServiceStatusFn = BOOL(WINAPI*)(SC_HANDLE service, LPSERVICE_STATUS status);
    using EnumServicesStatusExAFn = BOOL(WINAPI*)(SC_HANDLE manager, SC_ENUM_TYPE level, DWORD serviceType,
                                                  DWORD state, LPBYTE buffer, DWORD size, LPDWORD needed,
                                                  LPDWORD returned, LPDWORD resume, LPCSTR group);
    using StartServiceCtrlDispatcherAFn = BOOL(WINAPI*)(const SERVICE_TABLE_ENTRYA* table);
    using RegisterServiceCtrlHandlerAFn = SERVICE_STATUS_HANDLE(WINAPI*)(LPCSTR name,
                                                                         LPHANDLER_FUNCTION handler);
    using SetServiceStatusFn = BOOL(WINAPI*)(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);

    // Handles from OpenSCManagerA, OpenServiceA and CreateServiceA are closed through
    // CloseServiceHandle. Taking all of them from one table keeps the handles of different tables
    // apart.
    OpenSCManagerAFn OpenSCManagerA = nullptr;
    OpenServiceAFn OpenServiceA = nullptr;
    CreateServiceAFn CreateServiceA = nullptr;
    DeleteServiceFn DeleteService = nullptr;
    CloseServiceHandleFn CloseServiceHandle = nullptr;
    // The SC_LOCK returned is null on failure, and only UnlockServiceDatabase releases it.
    LockServiceDatabaseFn LockServiceDatabase = nullptr;
    UnlockServiceDatabaseFn UnlockServiceDatabase = nullptr;
    ChangeServiceConfigAFn ChangeServiceConfigA = nullptr;
    ChangeServiceConfig2AFn ChangeServiceConfig2A = nullptr;
    // Under the Win32 rules, a buffer that is too small fails and reports the required size in
    // needed, so the caller can size a buffer and call again.
    QueryServiceConfigAFn QueryServiceConfigA = nullptr;
    QueryServiceConfig2AFn QueryServiceConfig2A = nullptr;
    ControlServiceFn ControlService = nullptr;
    QueryServiceStatusFn QueryServiceStatus = nullptr;
    // Entries come back in batches: resume carries the position between calls, and ERROR_MORE_DATA
    // says more remain.
    EnumServicesStatusExAFn EnumServicesStatusExA = nullptr;
    // The dispatcher call blocks until the process's services stop. The handler registration
    // returns the handle that SetServiceStatus reports through.
    StartServiceCtrlDispatcherAFn StartServiceCtrlDispatcherA = nullptr;
    RegisterServiceCtrlHandlerAFn RegisterServiceCtrlHandlerA = nullptr;
    SetServiceStatusFn SetServiceStatus = nullptr;

    // Privileges of the process token.
    using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE process, DWORD access, PHANDLE token);
    using LookupPrivilegeValueAFn = BOOL(WINAPI*)(LPCSTR system, LPCSTR name, PLUID luid);
    using AdjustTokenPrivilegesFn = BOOL(WINAPI*)(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES state,
                                                  DWORD size, PTOKEN_PRIVILEGES previous, PDWORD needed);

    // Under the Win32 rules, AdjustTokenPrivileges can succeed yet leave ERROR_NOT_ALL_ASSIGNED as
    // the last error when the token lacks a privilege.
    OpenProcessTokenFn OpenProcessToken = nullptr;
    LookupPrivilegeValueAFn LookupPrivilegeValueA = nullptr;
    AdjustTokenPrivilegesFn AdjustTokenPrivileges = nullptr;

    // Group membership of the calling thread's token.
    using CheckTokenMembershipFn = BOOL(WINAPI*)(HANDLE token, PSID sid, PBOOL member);
    // The BOOL result says only whether the check ran; membership comes back through member.
    CheckTokenMembershipFn CheckTokenMembership = nullptr;

    // The table of the running system.
    static const CVnWin32API& System();
};
