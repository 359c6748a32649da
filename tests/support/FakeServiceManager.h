#pragma once
// A service manager as real Windows keeps it, played through the engine's Win32 function table:
// Wine stores no dependencies of CreateServiceA and no failure actions, and its database lock is a
// dummy, so what the commands send there is looked at here.
#include "platform/VnWin32API.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace VnTest {

struct FakeService
{
    std::string name;
    std::string displayName;
    DWORD access = 0;
    DWORD serviceType = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    std::string binaryPath;
    std::string loadOrderGroup;
    std::vector<std::string> dependencies;
    // Null start name: LocalSystem.
    std::optional<std::string> startName;
    std::string description;
    // Failure actions as the last write sent them (the count as sent, never more read than that).
    DWORD resetPeriod = 0;
    std::vector<SC_ACTION> actions;
    std::optional<std::string> command;
    bool writtenWithPrivilege = false;
    DWORD state = SERVICE_STOPPED;
    // Stop-pending rounds before a stop request ends in SERVICE_STOPPED; -1 never stops.
    int roundsToStop = 0;
    bool deleted = false;
    // What opening it fails with while it is still listed (a service on its way out); 0 opens it.
    DWORD openError = 0;
};

struct FakeServiceManager
{
    std::map<std::string, FakeService> services;
    // Every call in order: "OpenSCManager", "Lock", "Open <name>", "Create <name>", "Change <name>",
    // "Actions <name>", "Description <name>", "Control <name>", "Query <name>", "Delete <name>",
    // "Unlock", "Close", "Sleep", "PrivilegeOn", "PrivilegeOff".
    std::vector<std::string> calls;
    int openHandles = 0;
    bool privilegeOn = false;
    // Errors the calls fail with; 0 lets them succeed.
    DWORD openManagerError = 0;
    DWORD createError = 0;
    DWORD deleteError = 0;
    DWORD changeError = 0;
    DWORD actionsError = 0;
    // Wine answers 124 here.
    DWORD queryActionsError = 0;
    DWORD queryConfigError = 0;
    DWORD openTokenError = 0;
    DWORD lookupError = 0;
    // ERROR_NOT_ALL_ASSIGNED: the token lacks the privilege (the call itself succeeds).
    DWORD enableError = 0;
    DWORD restoreError = 0;
    DWORD enumError = 0;
    // The token's membership of Administrators, as CheckTokenMembership answers it.
    bool administrator = true;

    // The service dispatcher: with a name it calls the table's main with that name (as the
    // system does for a started service), without one it fails with 1063 (a console process).
    std::optional<std::string> dispatchedAs;
    // Every status the service reported, and the control handler it registered.
    std::vector<SERVICE_STATUS> statuses;
    std::string handlerName;
    LPHANDLER_FUNCTION handler = nullptr;

    FakeService& Add(const std::string& name, const std::string& path = "C:\\svc.exe");
    // The calls whose text starts with the prefix.
    size_t Count(const std::string& prefix) const;
};

// The one fake of the process: the table's functions are plain function pointers.
FakeServiceManager& Fake();
// Resets the fake and returns the table that plays it.
const CVnWin32API& FakeServiceTable();
// Sleep of the stop wait: counts a round and lets the stopping services advance.
void WINAPI FakeSleep(DWORD milliseconds);

} // namespace VnTest
