/*
 * Applies the extra lines of a service section to a service that already exists. Each line's key
 * sorts it into one of three uses: a recovery change, a description, or an argument appended to
 * the command line. _SetExtraServiceParameters opens the service manager, locks its database,
 * opens the service named by the section's first line and hands the line to _SetServiceParameters.
 * That reads the service's current failure actions into a VnRecoveryRecord first. A recovery line
 * then changes the record through VnApplyRecoveryLine, and _WriteFailureActions writes all three
 * actions back, enabling the shutdown privilege around the write when an action restarts the
 * computer.
 */
#include "inf/InfFile.h"

#include "inf/ops/ServiceCalls.h"
#include "inf/ops/ServiceDefinition.h"
#include "inf/ops/ServiceRecovery.h"

#include <vector>

namespace {

// Room for a record the service manager fills, aligned for the pointers in it.
class CConfigBuffer
{
public:
    // Rounds the byte count up to whole pointer-sized words, so Size() can be more than was asked:
    // 37 bytes on a 64-bit build become 5 words, 40 bytes.
    explicit CConfigBuffer(DWORD bytes) : m_words((bytes + sizeof(ULONG_PTR) - 1) / sizeof(ULONG_PTR)) {}
    BYTE* Bytes() { return reinterpret_cast<BYTE*>(m_words.data()); }
    DWORD Size() const { return static_cast<DWORD>(m_words.size() * sizeof(ULONG_PTR)); }

private:
    std::vector<ULONG_PTR> m_words;
};

} // namespace

// Returns a Win32 error for a missing name, a manager that cannot be opened or a failed change; a
// service that cannot be opened is only logged and counts as success.
DWORD CInfFile::_SetExtraServiceParameters(const char* key, INFCONTEXT* line)
{
    // The definition is the section's first line: the same context, moved to line 0.
    INFCONTEXT definition = *line;
    definition.Line = 0;
    VnText serviceName = _GetStringField(1, &definition);
    VnText displayName = _GetStringField(2, &definition);
    if (!serviceName || !displayName) {
        m_log.Error(
            "Unable to parse service parameters. At least the service name and display name need to be "
            "specified");
        return ERROR_INVALID_PARAMETER;
    }
    CServiceHandle manager(m_win32->OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS),
                           m_win32->CloseServiceHandle);
    if (!manager) {
        DWORD error = VnFailedCallError();
        m_log.Error("There was an error opening the service control manager. Error: %d",
                    static_cast<int>(error));
        return error;
    }
    // The lock is taken before the service is opened and released by Reset below once the change
    // has been written, before the result is logged.
    CServiceLock lock(m_win32->LockServiceDatabase(manager.Get()), m_win32->UnlockServiceDatabase);
    CServiceHandle service(m_win32->OpenServiceA(manager.Get(), serviceName.get(), SERVICE_ALL_ACCESS),
                           m_win32->CloseServiceHandle);
    if (!service) {
        m_log.Error("There was an error opening the service %s. Error: %d. Unable to set extra parameters",
                    serviceName.get(), static_cast<int>(GetLastError()));
        return ERROR_SUCCESS;
    }
    DWORD result = _SetServiceParameters(service.Get(), line, displayName.get(), key);
    lock.Reset();
    if (result != ERROR_SUCCESS)
        m_log.Error("..Error Setting Service Recovery Rules. CInfFile::_HandleRegisterService() returns %d",
                    static_cast<int>(result));
    return result;
}

// The key is classified before anything is read, so an unknown key fails with
// ERROR_INVALID_PARAMETER even for a service whose configuration cannot be read.
DWORD CInfFile::_SetServiceParameters(SC_HANDLE service, INFCONTEXT* line, const char* displayName,
                                      const char* key)
{
    VnServiceLineKind kind = VnClassifyServiceLine(key);
    if (kind == VnServiceLineKind::Unsupported) {
        m_log.Error(
            "Unsupported command \"%s\" found in service recovery section when trying to set extra service "
            "params %s",
            key, displayName);
        return ERROR_INVALID_PARAMETER;
    }
    VnRecoveryRecord record;
    // A failed read ends the line with ERROR_SUCCESS, not an error, and it happens before the
    // description and command-line lines are dispatched, so those are skipped too.
    if (!_ReadFailureActions(service, displayName, record))
        return ERROR_SUCCESS;
    if (kind == VnServiceLineKind::Description) {
        _SetServiceDescription(service, line, displayName);
        return ERROR_SUCCESS;
    }
    if (kind == VnServiceLineKind::CommandLine) {
        _AppendServiceCommandLine(service, line, displayName);
        return ERROR_SUCCESS;
    }
    // Only the four recovery kinds reach here; the record read above is the base the line changes,
    // so whatever the line does not touch keeps the service's value.
    return _ChangeFailureActions(service, line, displayName, kind, record);
}

// False when the service's failure actions cannot be read: then no extra line changes anything.
bool CInfFile::_ReadFailureActions(SC_HANDLE service, const char* displayName, VnRecoveryRecord& record)
{
    DWORD needed = 0;
    // The first call, with no buffer, only asks for the size: it is expected to fail with
    // ERROR_INSUFFICIENT_BUFFER and set needed.
    BOOL read = m_win32->QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed);
    DWORD error = read ? ERROR_SUCCESS : GetLastError();
    CConfigBuffer buffer(needed);
    // The second read happens only when the reported size holds at least the fixed record, so the
    // cast below stays inside the buffer; any other answer, a successful sizing call included,
    // counts as a failed read with the error it gave.
    if (!read && error == ERROR_INSUFFICIENT_BUFFER && needed >= sizeof(SERVICE_FAILURE_ACTIONSA)) {
        read = m_win32->QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.Bytes(),
                                             buffer.Size(), &needed);
        error = read ? ERROR_SUCCESS : GetLastError();
    } else {
        read = FALSE;
    }
    if (!read) {
        m_log.Error("Error retrieving Service Config for service %s or Service Does not Exists. Error: %d",
                    displayName, static_cast<int>(error));
        return false;
    }
    const auto* current = reinterpret_cast<const SERVICE_FAILURE_ACTIONSA*>(buffer.Bytes());
    std::vector<VnRecoveryAction> actions;
    // The pointer is checked as well as the count; a service with no actions gives an empty list
    // and so a record of three none-actions.
    for (DWORD i = 0; current->lpsaActions && i < current->cActions; ++i)
        actions.push_back(
            {static_cast<std::uint32_t>(current->lpsaActions[i].Type), current->lpsaActions[i].Delay});
    record = VnRecoveryFromService(current->dwResetPeriod, actions.data(), actions.size());
    return true;
}

// Fields 1 to 3 of a recovery line: one the line does not have stays none, one it has empty is empty text.
VnServiceLineFields CInfFile::_ReadRecoveryFields(INFCONTEXT* line, VnServiceLineKind kind,
                                                  const char* displayName)
{
    VnServiceLineFields fields;
    DWORD fieldCount = m_setupApi->GetFieldCount(line);
    // Never reads past the line's last field or past three; a field that exists but cannot be read
    // is stored as empty text, which the apply step treats as missing where a field is required.
    for (DWORD index = 1; index <= fields.size() && index <= fieldCount; ++index) {
        VnText text = _GetStringField(index, line);
        fields[index - 1] = text ? text.get() : "";
    }
    // Numbers are read as decimal: what a "0x2" turned into is worth saying.
    size_t numbers = kind == VnServiceLineKind::Failures        ? 3
                     : kind == VnServiceLineKind::ProgramsToRun ? 0
                                                                : 1;
    // Only fields read as numbers are checked: all three action types for FAILURES, none for
    // PROGRAMSTORUN, the one count for the day and minute lines. The warning changes nothing:
    // VnApplyRecoveryLine reads the same text and uses the inexact value, so "12ab" still becomes
    // 12.
    for (size_t i = 0; i < numbers; ++i) {
        if (!fields[i] || fields[i]->empty())
            continue;
        VnScriptNumber number = VnReadScriptNumber(*fields[i]);
        if (!number.exact)
            m_log.Warning("..Recovery value \"%s\" of service %s is not a decimal number, read as %d",
                          fields[i]->c_str(), displayName, static_cast<int>(number.value));
    }
    return fields;
}

DWORD CInfFile::_ChangeFailureActions(SC_HANDLE service, INFCONTEXT* line, const char* displayName,
                                      VnServiceLineKind kind, VnRecoveryRecord& record)
{
    // Each outcome but Changed returns before anything is written, so a rejected line never
    // reaches the service manager and the record stays as read.
    VnServiceLineFields fields = _ReadRecoveryFields(line, kind, displayName);
    switch (VnApplyRecoveryLine(kind, fields, record)) {
    case VnRecoveryOutcome::Changed:
        break;
    case VnRecoveryOutcome::MissingAction:
        m_log.Error("Invalid number of recovery specification for the service %s", displayName);
        return ERROR_INVALID_PARAMETER;
    case VnRecoveryOutcome::BadActionType:
        m_log.Error("Invalid recovery type specified for service %s", displayName);
        return ERROR_INVALID_PARAMETER;
    case VnRecoveryOutcome::CommandTooLong:
        m_log.Error("Buffer over flow (while setting service parameters for service %s)", displayName);
        return ERROR_BUFFER_OVERFLOW;
    case VnRecoveryOutcome::MissingField:
        m_log.Error("..A field of the recovery line is missing for service %s", displayName);
        return ERROR_INVALID_PARAMETER;
    case VnRecoveryOutcome::OutOfRange:
        m_log.Error("..The number of the recovery line is out of range for service %s", displayName);
        return ERROR_INVALID_PARAMETER;
    }
    return _WriteFailureActions(service, displayName, record);
}

DWORD CInfFile::_WriteFailureActions(SC_HANDLE service, const char* displayName,
                                     const VnRecoveryRecord& record)
{
    // The record always holds three actions, so indexes 0 to 2 are always valid here.
    m_log.Detail(
        "..Recovery of service %s: reset after %u s; actions %u (%u ms), %u (%u ms), %u (%u ms)", displayName,
        static_cast<unsigned>(record.resetPeriod), static_cast<unsigned>(record.actions[0].type),
        static_cast<unsigned>(record.actions[0].delay), static_cast<unsigned>(record.actions[1].type),
        static_cast<unsigned>(record.actions[1].delay), static_cast<unsigned>(record.actions[2].type),
        static_cast<unsigned>(record.actions[2].delay));
    CHandle token;
    TOKEN_PRIVILEGES previous = {};
    // The privilege is needed whether the restart action came from this line or was already among
    // the service's actions; failing to enable it stops the write.
    if (record.reboot) {
        DWORD error = _EnableShutdownPrivilege(token, previous);
        if (error != ERROR_SUCCESS)
            return error;
    }
    // The VN_ACTION numbers equal the service manager's action types, so the cast keeps each type;
    // all three entries are written, trailing none-actions included.
    SC_ACTION actions[3] = {};
    for (size_t i = 0; i < record.actions.size(); ++i)
        actions[i] = {static_cast<SC_ACTION_TYPE>(record.actions[i].type), record.actions[i].delay};
    // The copy lives until the function returns, so lpCommand points into storage that outlasts
    // the ChangeServiceConfig2A call.
    std::string command = record.command.value_or("");
    SERVICE_FAILURE_ACTIONSA change = {};
    change.dwResetPeriod = record.resetPeriod;
    // No reboot message and no command leave the service's own as they are.
    change.lpCommand = record.command ? command.data() : nullptr;
    change.cActions = static_cast<DWORD>(record.actions.size());
    change.lpsaActions = actions;
    DWORD result = ERROR_SUCCESS;
    if (m_win32->ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &change)) {
        m_log.Detail("Successfully changed service recovery rules");
    } else {
        result = VnFailedCallError();
        m_log.Error("Failed to changed service recovery rules for service %s. Error: %d", displayName,
                    static_cast<int>(result));
    }
    // The earlier privilege state is put back whether or not the change succeeded; an error from
    // the change is kept over an error from the restore.
    if (record.reboot &&
        !m_win32->AdjustTokenPrivileges(token.Get(), FALSE, &previous, 0, nullptr, nullptr)) {
        DWORD error = VnFailedCallError();
        m_log.Error("Failed to remove privilage from current process token. Error: %d",
                    static_cast<int>(error));
        result = result != ERROR_SUCCESS ? result : error;
    }
    return result;
}

// A restart-the-computer action is accepted only from a process whose shutdown privilege is on.
DWORD CInfFile::_EnableShutdownPrivilege(CHandle& token, TOKEN_PRIVILEGES& previous)
{
    // The token is handed back through the caller's handle so the same token can restore the state
    // in previous after the write.
    if (!m_win32->OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Put())) {
        DWORD error = VnFailedCallError();
        m_log.Error("Cannot open process token (for elevation). Error: %d", static_cast<int>(error));
        return error;
    }
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!m_win32->LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &wanted.Privileges[0].Luid)) {
        DWORD error = VnFailedCallError();
        m_log.Error("Cannot look up privilege (for elevation). Error: %d", static_cast<int>(error));
        return error;
    }
    DWORD size = 0;
    // previous receives the privilege state as it was before this call, which _WriteFailureActions
    // passes back to undo the change.
    BOOL adjusted =
        m_win32->AdjustTokenPrivileges(token.Get(), FALSE, &wanted, sizeof(previous), &previous, &size);
    // The call succeeds also for a token that lacks the privilege; it says so in the last error.
    DWORD error = adjusted ? GetLastError() : VnFailedCallError();
    if (error != ERROR_SUCCESS) {
        m_log.Error("Cannot enable SE_SHUTDOWN_NAME privilage for process token. Error: %d",
                    static_cast<int>(error));
        return error;
    }
    return ERROR_SUCCESS;
}

// Appends the line's first field to the service's current binary path; the other settings are
// passed as SERVICE_NO_CHANGE or null and stay as they are. Every failure is only logged, so the
// line never fails.
void CInfFile::_AppendServiceCommandLine(SC_HANDLE service, INFCONTEXT* line, const char* displayName)
{
    VnText arguments = _GetServiceField(1, line);
    if (!arguments)
        return;
    DWORD needed = 0;
    BOOL read = m_win32->QueryServiceConfigA(service, nullptr, 0, &needed);
    DWORD error = read ? ERROR_SUCCESS : GetLastError();
    // As with failure actions, the sizing call must fail with ERROR_INSUFFICIENT_BUFFER and report
    // at least the fixed record; any other answer ends the line.
    if (read || error != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(QUERY_SERVICE_CONFIGA)) {
        m_log.Error("Error retrieving Service Config for service %s or Service Does not Exists. Error: %d",
                    displayName, static_cast<int>(error));
        return;
    }
    CConfigBuffer buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.Bytes());
    if (!m_win32->QueryServiceConfigA(service, config, buffer.Size(), &needed)) {
        m_log.Error("Unable to retrieve Service Config for service %s. Error: %d", displayName,
                    static_cast<int>(GetLastError()));
        return;
    }
    // The arguments follow one blank and are not quoted: a path "svc.exe -x" with the field "-y"
    // becomes "svc.exe -x -y".
    std::string path =
        std::string(config->lpBinaryPathName ? config->lpBinaryPathName : "") + " " + arguments.get();
    if (m_win32->ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                      path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        m_log.Detail("ChangeServiceConfig..Appended command line parameter: %s", arguments.get());
    else
        m_log.Error("..There was an error changing the service configuration for service %s. Error: %d",
                    displayName, static_cast<int>(GetLastError()));
}
