/*
 * Implements the fake: free functions with the Win32 signatures work on one global
 * FakeServiceManager, and FakeServiceTable puts them into a CVnWin32API table. Most calls first
 * log an entry in calls, then fail with an error preset on the fake (SetLastError, then FALSE or
 * null), or else read or change the FakeService entries of the services map. Service handles are
 * the addresses of map entries and ServiceOf turns them back; the manager and lock handles are
 * fixed constants. A test calls FakeServiceTable first, since it resets the fake, then presets
 * services and errors through Fake().
 */
#include "support/FakeServiceManager.h"

#include <cstring>

namespace VnTest {

namespace {

FakeServiceManager g_fake;

// Distinct non-null values that are never dereferenced; the functions that take a manager or lock
// handle ignore it.
SC_HANDLE const kManager = reinterpret_cast<SC_HANDLE>(0x5C0001);
SC_LOCK const kLock = reinterpret_cast<SC_LOCK>(0x5C0002);

// A service handle is the address of its entry.
FakeService* ServiceOf(SC_HANDLE handle)
{
    // A linear scan by address; a deleted service still matches, since it stays in the map.
    for (auto& [name, service] : g_fake.services)
        if (reinterpret_cast<SC_HANDLE>(&service) == handle)
            return &service;
    return nullptr;
}

// Always FALSE; the functions returning a handle use the comma operator to return null after it.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// std::map nodes keep their address when other services are added, so a handle stays valid;
// openHandles rises here and falls in Close, letting a test check that every open was closed.
SC_HANDLE Opened(FakeService& service)
{
    ++g_fake.openHandles;
    return reinterpret_cast<SC_HANDLE>(&service);
}

std::vector<std::string> SplitMultiString(const char* text)
{
    std::vector<std::string> names;
    // Each name ends at its NUL and the list at an empty string: "a\0b\0\0" gives {"a", "b"}; null
    // or an empty list gives no names.
    for (; text && *text; text += strlen(text) + 1)
        names.emplace_back(text);
    return names;
}

SC_HANDLE WINAPI OpenManager(LPCSTR, LPCSTR, DWORD)
{
    g_fake.calls.push_back("OpenSCManager");
    // The call is logged before the preset failure, so failed calls also show in calls.
    if (g_fake.openManagerError)
        return Fail(g_fake.openManagerError), nullptr;
    ++g_fake.openHandles;
    return kManager;
}

SC_HANDLE WINAPI OpenService(SC_HANDLE, LPCSTR name, DWORD)
{
    g_fake.calls.push_back(std::string("Open ") + name);
    auto found = g_fake.services.find(name);
    // A deleted service stays in the map but reads as absent; openError applies only to one still
    // listed.
    if (found == g_fake.services.end() || found->second.deleted)
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST), nullptr;
    if (found->second.openError)
        return Fail(found->second.openError), nullptr;
    return Opened(found->second);
}

SC_HANDLE WINAPI CreateService(SC_HANDLE, LPCSTR name, LPCSTR displayName, DWORD access, DWORD serviceType,
                               DWORD startType, DWORD errorControl, LPCSTR binaryPath, LPCSTR loadOrderGroup,
                               LPDWORD, LPCSTR dependencies, LPCSTR startName, LPCSTR)
{
    g_fake.calls.push_back(std::string("Create ") + name);
    if (g_fake.createError)
        return Fail(g_fake.createError), nullptr;
    FakeService& service = g_fake.services[name];
    // operator[] reuses an existing entry, and the reset clears its old state, deleted included,
    // so creating a name again revives it at the same address.
    service = FakeService();
    service.name = name;
    service.displayName = displayName;
    service.access = access;
    service.serviceType = serviceType;
    service.startType = startType;
    service.errorControl = errorControl;
    service.binaryPath = binaryPath;
    service.loadOrderGroup = loadOrderGroup ? loadOrderGroup : "";
    service.dependencies = SplitMultiString(dependencies);
    // A null start name leaves the optional empty, which stands for LocalSystem.
    if (startName)
        service.startName = startName;
    return Opened(service);
}

BOOL WINAPI ChangeConfig(SC_HANDLE handle, DWORD serviceType, DWORD startType, DWORD errorControl,
                         LPCSTR binaryPath, LPCSTR loadOrderGroup, LPDWORD, LPCSTR dependencies,
                         LPCSTR startName, LPCSTR, LPCSTR displayName)
{
    FakeService* service = ServiceOf(handle);
    g_fake.calls.push_back("Change " + service->name);
    if (g_fake.changeError)
        return Fail(g_fake.changeError);
    // SERVICE_NO_CHANGE and null pointers leave a field as it was, as ChangeServiceConfigA does.
    if (serviceType != SERVICE_NO_CHANGE)
        service->serviceType = serviceType;
    if (startType != SERVICE_NO_CHANGE)
        service->startType = startType;
    if (errorControl != SERVICE_NO_CHANGE)
        service->errorControl = errorControl;
    if (binaryPath)
        service->binaryPath = binaryPath;
    if (loadOrderGroup)
        service->loadOrderGroup = loadOrderGroup;
    if (dependencies)
        service->dependencies = SplitMultiString(dependencies);
    if (startName)
        service->startName = startName;
    if (displayName)
        service->displayName = displayName;
    return TRUE;
}

BOOL WriteActions(FakeService& service, const SERVICE_FAILURE_ACTIONSA& change)
{
    g_fake.calls.push_back("Actions " + service.name);
    if (g_fake.actionsError)
        return Fail(g_fake.actionsError);
    bool reboot = false;
    // The whole action list is scanned: one reboot action anywhere needs the privilege.
    for (DWORD i = 0; i < change.cActions; ++i)
        reboot = reboot || change.lpsaActions[i].Type == SC_ACTION_REBOOT;
    // Windows refuses a restart of the computer to a process without the shutdown privilege.
    if (reboot && !g_fake.privilegeOn)
        return Fail(ERROR_ACCESS_DENIED);
    service.resetPeriod = change.dwResetPeriod;
    // Exactly cActions entries are copied; the command is replaced only when one is sent.
    service.actions.assign(change.lpsaActions, change.lpsaActions + change.cActions);
    if (change.lpCommand)
        service.command = change.lpCommand;
    // Lets a test see that the privilege was on at the moment of the write.
    service.writtenWithPrivilege = g_fake.privilegeOn;
    return TRUE;
}

BOOL WINAPI ChangeConfig2(SC_HANDLE handle, DWORD level, LPVOID info)
{
    FakeService* service = ServiceOf(handle);
    // Failure actions are the only level handled apart from descriptions: any other level is taken
    // as a description.
    if (level == SERVICE_CONFIG_FAILURE_ACTIONS)
        return WriteActions(*service, *static_cast<SERVICE_FAILURE_ACTIONSA*>(info));
    g_fake.calls.push_back("Description " + service->name);
    service->description = static_cast<SERVICE_DESCRIPTIONA*>(info)->lpDescription;
    return TRUE;
}

BOOL WINAPI QueryConfig2(SC_HANDLE handle, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    FakeService* service = ServiceOf(handle);
    g_fake.calls.push_back("Query " + service->name);
    if (level != SERVICE_CONFIG_FAILURE_ACTIONS)
        return Fail(ERROR_INVALID_LEVEL);
    if (g_fake.queryActionsError)
        return Fail(g_fake.queryActionsError);
    *needed =
        static_cast<DWORD>(sizeof(SERVICE_FAILURE_ACTIONSA) + service->actions.size() * sizeof(SC_ACTION));
    if (size < *needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* record = reinterpret_cast<SERVICE_FAILURE_ACTIONSA*>(buffer);
    *record = {};
    record->dwResetPeriod = service->resetPeriod;
    record->cActions = static_cast<DWORD>(service->actions.size());
    // lpsaActions points into the caller's buffer, right after the record; with no actions it is
    // null. The command is not returned.
    auto* actions = reinterpret_cast<SC_ACTION*>(record + 1);
    record->lpsaActions = service->actions.empty() ? nullptr : actions;
    std::copy(service->actions.begin(), service->actions.end(), actions);
    return TRUE;
}

BOOL WINAPI QueryConfig(SC_HANDLE handle, LPQUERY_SERVICE_CONFIGA config, DWORD size, LPDWORD needed)
{
    FakeService* service = ServiceOf(handle);
    if (g_fake.queryConfigError)
        return Fail(g_fake.queryConfigError);
    const std::string* texts[] = {&service->binaryPath, &service->loadOrderGroup, &service->displayName};
    // The struct plus each text and its NUL: "C:\svc.exe", no group and display name "x" need
    // sizeof(QUERY_SERVICE_CONFIGA) + 11 + 1 + 2 bytes.
    size_t length = sizeof(QUERY_SERVICE_CONFIGA);
    for (const std::string* text : texts)
        length += text->size() + 1;
    *needed = static_cast<DWORD>(length);
    // A null buffer is answered like a short one, so a size probe gets needed and
    // ERROR_INSUFFICIENT_BUFFER.
    if (size < *needed || !config)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    *config = {};
    config->dwServiceType = service->serviceType;
    config->dwStartType = service->startType;
    // The three texts are packed behind the struct in the order of texts; only the type and start
    // type are filled among the numbers.
    char* next = reinterpret_cast<char*>(config + 1);
    LPSTR* fields[] = {&config->lpBinaryPathName, &config->lpLoadOrderGroup, &config->lpDisplayName};
    for (size_t i = 0; i < 3; ++i) {
        memcpy(next, texts[i]->c_str(), texts[i]->size() + 1);
        *fields[i] = next;
        next += texts[i]->size() + 1;
    }
    return TRUE;
}

BOOL WINAPI Control(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status)
{
    FakeService* service = ServiceOf(handle);
    g_fake.calls.push_back("Control " + service->name);
    if (control != SERVICE_CONTROL_STOP || service->state == SERVICE_STOPPED)
        return Fail(ERROR_SERVICE_NOT_ACTIVE);
    // With roundsToStop 0 the stop is immediate; otherwise the service stays stop-pending until
    // FakeSleep counts the rounds down, and -1 never reaches zero.
    service->state = service->roundsToStop == 0 ? SERVICE_STOPPED : SERVICE_STOP_PENDING;
    *status = {};
    status->dwCurrentState = service->state;
    return TRUE;
}

// Never fails and is not logged; only the current state is reported.
BOOL WINAPI QueryStatus(SC_HANDLE handle, LPSERVICE_STATUS status)
{
    FakeService* service = ServiceOf(handle);
    *status = {};
    status->dwCurrentState = service->state;
    return TRUE;
}

BOOL WINAPI Delete(SC_HANDLE handle)
{
    FakeService* service = ServiceOf(handle);
    g_fake.calls.push_back("Delete " + service->name);
    if (g_fake.deleteError)
        return Fail(g_fake.deleteError);
    service->deleted = true;
    return TRUE;
}

BOOL WINAPI Close(SC_HANDLE handle)
{
    // Counts down for any handle, the manager's included; only a null handle returns FALSE, after
    // being logged and counted.
    g_fake.calls.push_back("Close");
    --g_fake.openHandles;
    return handle != nullptr;
}

SC_LOCK WINAPI Lock(SC_HANDLE)
{
    // Locking always succeeds with the same constant, and Unlock accepts any lock.
    g_fake.calls.push_back("Lock");
    return kLock;
}

BOOL WINAPI Unlock(SC_LOCK)
{
    g_fake.calls.push_back("Unlock");
    return TRUE;
}

// The token is a real handle, so that the engine's owner closes it like any other.
BOOL WINAPI OpenToken(HANDLE, DWORD, PHANDLE token)
{
    if (g_fake.openTokenError)
        return Fail(g_fake.openTokenError);
    *token = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return TRUE;
}

BOOL WINAPI Lookup(LPCSTR, LPCSTR name, PLUID luid)
{
    if (g_fake.lookupError)
        return Fail(g_fake.lookupError);
    if (strcmp(name, SE_SHUTDOWN_NAME) != 0)
        return Fail(ERROR_NO_SUCH_PRIVILEGE);
    // SE_SHUTDOWN_PRIVILEGE of the kernel headers.
    luid->LowPart = 19;
    luid->HighPart = 0;
    return TRUE;
}

// Enabling hands back the previous state (off); passing that back turns the privilege off again.
BOOL WINAPI Adjust(HANDLE, BOOL, PTOKEN_PRIVILEGES state, DWORD, PTOKEN_PRIVILEGES previous, PDWORD)
{
    // A single privilege with the enabled bit enables; any other request counts as restoring the
    // previous state.
    bool enabling = state->PrivilegeCount == 1 && (state->Privileges[0].Attributes & SE_PRIVILEGE_ENABLED);
    g_fake.calls.push_back(enabling ? "PrivilegeOn" : "PrivilegeOff");
    DWORD error = enabling ? g_fake.enableError : g_fake.restoreError;
    // ERROR_NOT_ALL_ASSIGNED is not a failure: as with the real call it succeeds with that last
    // error, and privilegeOn stays as it was.
    if (error && error != ERROR_NOT_ALL_ASSIGNED)
        return Fail(error);
    // The previous state is always reported as disabled.
    if (previous) {
        previous->PrivilegeCount = 1;
        previous->Privileges[0].Luid = state->Privileges[0].Luid;
        previous->Privileges[0].Attributes = 0;
    }
    if (error == ERROR_NOT_ALL_ASSIGNED)
        return SetLastError(error), TRUE;
    g_fake.privilegeOn = enabling;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The services as EnumServicesStatusExA lays them out: the records first, their names after them.
BOOL WINAPI Enumerate(SC_HANDLE, SC_ENUM_TYPE, DWORD, DWORD, LPBYTE buffer, DWORD size, LPDWORD needed,
                      LPDWORD returned, LPDWORD, LPCSTR)
{
    g_fake.calls.push_back("Enumerate");
    if (g_fake.enumError)
        return Fail(g_fake.enumError);
    std::vector<const FakeService*> listed;
    size_t bytes = 0;
    for (const auto& [name, service] : g_fake.services) {
        if (service.deleted)
            continue;
        listed.push_back(&service);
        // Each listed service takes one record and its name twice, as service and display name:
        // names "a" and "bc" need 2 * sizeof(ENUM_SERVICE_STATUS_PROCESSA) + 4 + 6 bytes.
        bytes += sizeof(ENUM_SERVICE_STATUS_PROCESSA) + 2 * (name.size() + 1);
    }
    *needed = static_cast<DWORD>(bytes);
    *returned = 0;
    // A short buffer gets nothing written and returned 0; the resume handle is ignored, so the
    // listing never comes in parts.
    if (size < bytes)
        return Fail(ERROR_MORE_DATA);
    auto* records = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSA*>(buffer);
    // The text area starts after all the records.
    char* text = reinterpret_cast<char*>(records + listed.size());
    for (const FakeService* service : listed) {
        ENUM_SERVICE_STATUS_PROCESSA& record = records[(*returned)++];
        record = {};
        for (LPSTR* field : {&record.lpServiceName, &record.lpDisplayName}) {
            *field = text;
            memcpy(text, service->name.c_str(), service->name.size() + 1);
            text += service->name.size() + 1;
        }
        // The display name is the service name, not displayName.
        record.ServiceStatusProcess.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        record.ServiceStatusProcess.dwCurrentState = service->state;
    }
    return TRUE;
}

BOOL WINAPI Dispatch(const SERVICE_TABLE_ENTRYA* table)
{
    g_fake.calls.push_back("Dispatch");
    if (!g_fake.dispatchedAs)
        return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    char* argv[] = {g_fake.dispatchedAs->data(), nullptr};
    // The first entry's main runs synchronously, with the name as its only argument, before the
    // dispatcher returns.
    table[0].lpServiceProc(1, argv);
    return TRUE;
}

SERVICE_STATUS_HANDLE WINAPI RegisterHandler(LPCSTR name, LPHANDLER_FUNCTION handler)
{
    g_fake.handlerName = name;
    g_fake.handler = handler;
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(0x5C0003);
}

BOOL WINAPI SetStatus(SERVICE_STATUS_HANDLE, LPSERVICE_STATUS status)
{
    // Each status is copied, so the service may reuse its structure.
    g_fake.statuses.push_back(*status);
    return TRUE;
}

BOOL WINAPI Membership(HANDLE, PSID, PBOOL member)
{
    *member = g_fake.administrator;
    return TRUE;
}

} // namespace

FakeService& FakeServiceManager::Add(const std::string& name, const std::string& path)
{
    // An existing entry keeps its other fields; only the name, display name (set to the name) and
    // path are set.
    FakeService& service = services[name];
    service.name = name;
    service.displayName = name;
    service.binaryPath = path;
    return service;
}

size_t FakeServiceManager::Count(const std::string& prefix) const
{
    size_t count = 0;
    for (const std::string& call : calls)
        count += call.rfind(prefix, 0) == 0;
    return count;
}

FakeServiceManager& Fake()
{
    return g_fake;
}

const CVnWin32API& FakeServiceTable()
{
    // The table is built once and kept for the process.
    static const CVnWin32API table = [] {
        CVnWin32API api;
        api.OpenSCManagerA = OpenManager;
        api.OpenServiceA = OpenService;
        api.CreateServiceA = CreateService;
        api.DeleteService = Delete;
        api.CloseServiceHandle = Close;
        api.LockServiceDatabase = Lock;
        api.UnlockServiceDatabase = Unlock;
        api.ChangeServiceConfigA = ChangeConfig;
        api.ChangeServiceConfig2A = ChangeConfig2;
        api.QueryServiceConfigA = QueryConfig;
        api.QueryServiceConfig2A = QueryConfig2;
        api.ControlService = Control;
        api.QueryServiceStatus = QueryStatus;
        api.OpenProcessToken = OpenToken;
        api.LookupPrivilegeValueA = Lookup;
        api.AdjustTokenPrivileges = Adjust;
        api.EnumServicesStatusExA = Enumerate;
        api.StartServiceCtrlDispatcherA = Dispatch;
        api.RegisterServiceCtrlHandlerA = RegisterHandler;
        api.SetServiceStatus = SetStatus;
        api.CheckTokenMembership = Membership;
        return api;
    }();
    // The fake is reset on every call, so calling this in the middle of a test wipes its services
    // and log.
    g_fake = FakeServiceManager();
    return table;
}

void WINAPI FakeSleep(DWORD)
{
    g_fake.calls.push_back("Sleep");
    // One call is one round: each stop-pending service with a positive counter counts down and
    // stops on reaching zero.
    for (auto& [name, service] : g_fake.services)
        if (service.state == SERVICE_STOP_PENDING && service.roundsToStop > 0 && --service.roundsToStop == 0)
            service.state = SERVICE_STOPPED;
}

} // namespace VnTest
