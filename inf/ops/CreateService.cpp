/*
 * Registers or removes Windows services that an INF section describes, one line at a time through
 * _BrowseSection. During an install, the section's first line is parsed into a
 * VnServiceParameters. The service's program is then looked up among the files this script copied,
 * checked against folders others can write, turned into the path to register, and passed to
 * CreateServiceA, or to ChangeServiceConfigA if the service already exists, under a database lock.
 * Later lines set extra parameters, and during an uninstall only the first line is used, to remove
 * the service. Services this run creates, and the earlier configuration of those it changes when
 * that can be read, are recorded in m_journal.
 */
#include "inf/InfFile.h"
#include "inf/ModuleGate.h"

#include "platform/ProcessSettings.h"
#include "inf/ops/ServiceCalls.h"
#include "inf/ops/ServiceDefinition.h"
#include "platform/Path.h"

#include <shlwapi.h>

namespace {

// GetShortPathNameA or GetLongPathNameA into a string of the size the call asks for.
bool ConvertPath(DWORD(WINAPI* convert)(LPCSTR, LPSTR, DWORD), const std::string& path,
                 std::string& converted)
{
    // Called with no buffer, both conversions return the size needed including the terminating
    // null; 0 means failure, with the reason left in GetLastError for the caller to log.
    DWORD needed = convert(path.c_str(), nullptr, 0);
    if (needed == 0)
        return false;
    // needed counts the terminating null, so the string is one char longer than the path until the
    // resize below trims it.
    std::string buffer(needed, '\0');
    DWORD length = convert(path.c_str(), buffer.data(), needed);
    // On success the call returns the length without the null, so it must be below needed; a value
    // of needed or more means the required size grew between the two calls. Example: a 20-char
    // result gives needed 21 and length 20, and the string is resized to 20.
    if (length == 0 || length >= needed)
        return false;
    buffer.resize(length);
    // converted is written only on success, so on failure the caller's string keeps its earlier
    // content.
    converted = std::move(buffer);
    return true;
}

} // namespace

// Rejects a missing or empty section and an installType of 0, then gives installType to
// _BrowseSection as the context that each line's handler gets back; the handler here passes
// longPath FALSE.
DWORD CInfFile::_CreateService(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_CreateService()");
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_CreateService() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to register Win32 services under section [%s]", section);
    return _BrowseSection(section, &CInfFile::_RegisterServiceShortPath, installType);
}

// Makes the same checks as _CreateService; only the handler differs, passing longPath TRUE so the
// program is registered by its long path.
DWORD CInfFile::_CreateServiceUpdated(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_CreateServiceUpdated()");
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_CreateServiceUpdated() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to register Win32 services under section [%s]", section);
    return _BrowseSection(section, &CInfFile::_RegisterServiceLongPath, installType);
}

// The context is the installType that _CreateService gave _BrowseSection, narrowed back to a
// DWORD.
DWORD CInfFile::_RegisterServiceShortPath(const char* key, const char* value, ULONG_PTR context,
                                          INFCONTEXT* line)
{
    return _HandleRegisterService(key, value, static_cast<DWORD>(context), line, FALSE);
}

DWORD CInfFile::_RegisterServiceLongPath(const char* key, const char* value, ULONG_PTR context,
                                         INFCONTEXT* line)
{
    return _HandleRegisterService(key, value, static_cast<DWORD>(context), line, TRUE);
}

// An install registers the service from the first line and sends each later line to
// _SetExtraServiceParameters. An uninstall acts only on the first line, removing the service.
// Later lines during an uninstall, and any line when neither flag is set, return success without
// action. When both flags are set, the install branch wins.
DWORD CInfFile::_HandleRegisterService(const char* key, const char* value, DWORD installType,
                                       INFCONTEXT* line, BOOL longPath)
{
    if (!key || !*key || !line) {
        m_log.Error("Parameters to CInfFile::_HandleRegisterService() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    // The section's first line defines the service; the later ones set its extra parameters.
    bool definition = line->Line == 0;
    if (installType & VN_INSTALL) {
        if (!definition)
            return _SetExtraServiceParameters(key, line);
        m_log.Detail("..Trying to (un)register service %s. Install type: %d", key,
                     static_cast<int>(installType));
        return _RegisterService(key, value, line, longPath);
    }
    if ((installType & VN_UNINSTALL) && definition) {
        m_log.Detail("..Trying to (un)register service %s. Install type: %d", key,
                     static_cast<int>(installType));
        return _RemoveService(key, value, line);
    }
    return ERROR_SUCCESS;
}

// The service name comes from the line's value. Field 2 is the display name, fields 3 to 5 give
// desired access, service type and start type, 6 the load order group, 7 the dependencies and 8
// the account to start as. Only the two names are required.
DWORD CInfFile::_ParseServiceParameters(const char* serviceName, VnServiceParameters& parameters,
                                        INFCONTEXT* line)
{
    VnText displayName = _GetServiceField(2, line);
    if (!serviceName || !*serviceName || !displayName) {
        m_log.Error(
            "Unable to parse service parameters. At least the service name and display name need to be "
            "specified");
        return ERROR_INVALID_PARAMETER;
    }
    // The reset clears anything from an earlier service, and its defaults are the fallbacks the
    // missing number fields below keep.
    parameters = VnServiceParameters();
    parameters.serviceName = serviceName;
    parameters.displayName = displayName.get();
    // Either name longer than kVnServiceNameChars fails the whole definition instead of being cut.
    if (parameters.serviceName.size() > kVnServiceNameChars ||
        parameters.displayName.size() > kVnServiceNameChars) {
        m_log.Error("..The service name or display name of service %s is longer than %u characters",
                    serviceName, static_cast<unsigned>(kVnServiceNameChars));
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Service Name = %s", serviceName);
    m_log.Detail("..Display Name = %s", displayName.get());
    parameters.desiredAccess = _ReadServiceNumber(line, 3, parameters.desiredAccess, "Desired access");
    m_log.Detail("..Desired access = %d", static_cast<int>(parameters.desiredAccess));
    parameters.serviceType = _ReadServiceNumber(line, 4, parameters.serviceType, "Service type");
    m_log.Detail("..Service type = %d", static_cast<int>(parameters.serviceType));
    parameters.startType = _ReadServiceNumber(line, 5, parameters.startType, "Start type");
    m_log.Detail("..Start type = %d", static_cast<int>(parameters.startType));
    DWORD result =
        _ReadServiceText(line, 6, kVnServiceFieldChars, "Load order group", parameters.loadOrderGroup);
    if (result != ERROR_SUCCESS)
        return result;
    m_log.Detail("..Load Order Group =  %s", parameters.loadOrderGroup.c_str());
    VnText dependencies = _GetServiceField(7, line);
    // An absent dependency field leaves dependencies empty from the reset; a list whose converted
    // form would exceed kVnServiceDependencyBytes fails the definition.
    if (dependencies && !VnDependencyMultiString(dependencies.get(), parameters.dependencies)) {
        m_log.Error("..The dependency list of service %s takes more than %u bytes", serviceName,
                    static_cast<unsigned>(kVnServiceDependencyBytes));
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Depends on : %s", dependencies ? dependencies.get() : "");
    // The start name is read last, and its result becomes the function's result.
    result = _ReadServiceText(line, 8, kVnServiceFieldChars, "Start name", parameters.startName);
    if (result == ERROR_SUCCESS)
        m_log.Detail("..Start Name =  %s", parameters.startName.c_str());
    return result;
}

// A field the line does not have is as good as an empty one; most definitions leave the later ones out.
VnText CInfFile::_GetServiceField(DWORD index, INFCONTEXT* line)
{
    // Example: on a line with 5 fields, index 7 gives nullptr without calling _GetStringField.
    return index <= m_setupApi->GetFieldCount(line) ? _GetStringField(index, line) : nullptr;
}

// A text field of the definition; one beyond its limit is refused, never cut.
DWORD CInfFile::_ReadServiceText(INFCONTEXT* line, DWORD index, size_t limit, const char* what,
                                 std::string& text)
{
    VnText field = _GetServiceField(index, line);
    // text is assigned before the length check, so on failure it still holds the over-long value;
    // an absent field gives an empty string, which always passes.
    text = field ? field.get() : "";
    if (text.size() <= limit)
        return ERROR_SUCCESS;
    m_log.Error("..%s is longer than %u characters", what, static_cast<unsigned>(limit));
    return ERROR_INVALID_PARAMETER;
}

// Returns fallback only when the field is absent. A present field is always used, even when
// VnReadScriptNumber could not read it exactly, in which case a warning shows the value taken.
DWORD CInfFile::_ReadServiceNumber(INFCONTEXT* line, DWORD index, DWORD fallback, const char* what)
{
    VnText field = _GetServiceField(index, line);
    if (!field)
        return fallback;
    VnScriptNumber number = VnReadScriptNumber(field.get());
    if (!number.exact)
        m_log.Warning("..%s \"%s\" is not a decimal number, read as %d", what, field.get(),
                      static_cast<int>(number.value));
    return static_cast<DWORD>(number.value);
}

// The first line's definition and the service manager, logging the step between them.
DWORD CInfFile::_OpenServiceDefinition(const char* key, const char* serviceName, INFCONTEXT* line,
                                       const char* step, VnServiceParameters& parameters,
                                       CServiceHandle& manager)
{
    // Parsing comes first, so a bad definition fails before the service manager is opened.
    DWORD result = _ParseServiceParameters(serviceName, parameters, line);
    if (result != ERROR_SUCCESS) {
        m_log.Error("..Error parsing service parameters for service %s. Error: %d", key,
                    static_cast<int>(result));
        return result;
    }
    m_log.Detail("%s", step);
    // Opens the local machine's service manager with full access; the handle is paired with
    // CloseServiceHandle and handed to the caller's manager.
    manager = CServiceHandle(m_win32->OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS),
                             m_win32->CloseServiceHandle);
    if (manager)
        return ERROR_SUCCESS;
    result = VnFailedCallError();
    m_log.Error("There was an error opening the service control manager (for creating service %s). Error: %d",
                key, static_cast<int>(result));
    return result;
}

// Each step returns at once on failure: definition and manager, program path, folder check, then
// creation or change. The manager handle stays open until this function returns, covering the
// create call.
DWORD CInfFile::_RegisterService(const char* key, const char* serviceName, INFCONTEXT* line, BOOL longPath)
{
    VnServiceParameters parameters;
    CServiceHandle manager;
    DWORD result =
        _OpenServiceDefinition(key, serviceName, line, "..Creating Service...", parameters, manager);
    if (result != ERROR_SUCCESS)
        return result;
    std::string binary;
    if ((result = _FindServiceBinary(key, binary)) != ERROR_SUCCESS)
        return result;
    // The service manager starts it by its path as the service's account (LocalSystem unless the line
    // names another) at every boot: where others may write it, or put libraries beside it, their code
    // would run.
    if (RefuseWritableFolder(m_log, binary, "a service's program") != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    return _CreateOrChangeService(manager.Get(), parameters, _ServiceBinaryPath(binary, longPath));
}

// The first file this script installed whose name (or, for a key with a folder, whose path) holds the
// key; else the key itself when it is a file.
DWORD CInfFile::_FindServiceBinary(const char* key, std::string& path)
{
    // A key without a backslash is matched only against each copied file's name, so words in its
    // folder part cannot match; a key with one is searched in the whole path. The match is a
    // case-insensitive substring, and the first file in m_copiedFiles order wins. Example: key svc
    // with C:\App\bin\svc.exe searches only svc.exe and matches.
    bool plainName = strchr(key, '\\') == nullptr;
    for (const std::string& copied : m_copiedFiles) {
        const char* searched =
            plainName ? copied.c_str() + (copied.size() - VnPath::FileName(copied).size()) : copied.c_str();
        if (StrStrIA(searched, key)) {
            path = copied;
            return ERROR_SUCCESS;
        }
    }
    m_log.Warning(
        "..Warning. Could not find %s in the list of files copied through this inf. Checking if the file "
        "exists",
        key);
    // The key itself is used only when it names an existing file; otherwise no service is created.
    if (!VnPath::IsFile(key)) {
        m_log.Error("File %s does not exist. Not creating the service", key);
        return ERROR_FILE_NOT_FOUND;
    }
    m_log.Detail("..File %s exists. Using it to create the service", key);
    path = key;
    return ERROR_SUCCESS;
}

// The path the service is registered with. A path with blanks always goes in quotes: unquoted, the
// service manager would try its leading words as programs.
std::string CInfFile::_ServiceBinaryPath(const std::string& found, BOOL longPath)
{
    std::string converted;
    // This function takes one of three routes. Without longPath, and with the process's LongPath
    // setting off, the short 8.3 form is used. Without longPath but with the setting on, the found
    // path is kept as it is. With longPath, the long form is used. A failed conversion falls back
    // to the found path.
    if (!longPath && !VnProcessSettings().LongPath) {
        if (!ConvertPath(GetShortPathNameA, found, converted)) {
            m_log.Warning("..Unable to get short path.  Error: %d", static_cast<int>(GetLastError()));
            return VnServiceBinaryPath(found, false);
        }
        m_log.Detail("..Got short path: %s", converted.c_str());
        return VnServiceBinaryPath(converted, false);
    }
    if (!longPath)
        return VnServiceBinaryPath(found, true);
    if (!ConvertPath(GetLongPathNameA, found, converted)) {
        m_log.Warning("..Unable to get long path.  Error: %d", static_cast<int>(GetLastError()));
        return VnServiceBinaryPath(found, false);
    }
    converted = VnServiceBinaryPath(converted, true);
    m_log.Detail("..Got long path: %s", converted.c_str());
    return converted;
}

DWORD CInfFile::_CreateOrChangeService(SC_HANDLE manager, const VnServiceParameters& parameters,
                                       const std::string& binaryPath)
{
    const char* name = parameters.serviceName.c_str();
    // An empty start name goes as nullptr: CreateServiceA then runs the service as LocalSystem,
    // and ChangeServiceConfigA leaves the account unchanged.
    const char* startName = parameters.startName.empty() ? nullptr : parameters.startName.c_str();
    // The lock keeps other configuration changes out between the open and the create or change.
    // Failing to get it only warns, and the work goes on unlocked.
    CServiceLock lock(m_win32->LockServiceDatabase(manager), m_win32->UnlockServiceDatabase);
    if (!lock)
        m_log.Warning("..Unable to lock the service database. Error: %d", static_cast<int>(GetLastError()));
    CServiceHandle service(m_win32->OpenServiceA(manager, name, SERVICE_ALL_ACCESS),
                           m_win32->CloseServiceHandle);
    m_log.Detail("..Tried to open service named: %s.  Last Error Code is %d.", name,
                 service ? 0 : static_cast<int>(GetLastError()));
    DWORD error = ERROR_SUCCESS;
    if (service) {
        m_log.Warning("..The service already exists, try to change its configuration");
        // The earlier configuration is journaled before ChangeServiceConfigA overwrites it.
        _JournalServiceChange(service.Get(), name);
        // SERVICE_NO_CHANGE keeps the existing error control. An empty load order group is passed
        // as an empty string, which removes the service from any group it was in.
        if (m_win32->ChangeServiceConfigA(
                service.Get(), parameters.serviceType, parameters.startType, SERVICE_NO_CHANGE,
                binaryPath.c_str(), parameters.loadOrderGroup.c_str(), nullptr,
                parameters.dependencies.c_str(), startName, nullptr, parameters.displayName.c_str()))
            m_log.Detail("..The service configuration has been successfully changed");
        else
            m_log.Error("..There was an error changing the service configuration for service %s. Error: %d",
                        name, static_cast<int>(GetLastError()));
    } else {
        m_log.Warning("..The service doesn't exist, try to create it");
        // A new service gets SERVICE_ERROR_NORMAL; parameters.desiredAccess only sets the rights
        // of the returned handle.
        service = CServiceHandle(
            m_win32->CreateServiceA(manager, name, parameters.displayName.c_str(), parameters.desiredAccess,
                                    parameters.serviceType, parameters.startType, SERVICE_ERROR_NORMAL,
                                    binaryPath.c_str(), parameters.loadOrderGroup.c_str(), nullptr,
                                    parameters.dependencies.c_str(), startName, nullptr),
            m_win32->CloseServiceHandle);
        if (!service) {
            error = VnFailedCallError();
            m_log.Error("..There was an error creating the service configuration for service %s. Error: %d",
                        name, static_cast<int>(error));
        } else {
            // Recorded only after success, so the journal lists only services this run created.
            m_journal.ServiceCreated(name);
        }
    }
    // The database lock is released while the service handle is still open; the handle closes when
    // service leaves scope.
    lock.Reset();
    if (service)
        return ERROR_SUCCESS;
    m_log.Error("There was an error creating the service %s. Error: %d", name, static_cast<int>(error));
    // A create refused because the service name or display name is already in use is reported as
    // success.
    return error == ERROR_SERVICE_EXISTS || error == ERROR_DUPLICATE_SERVICE_NAME ? ERROR_SUCCESS : error;
}

// What the service had before this run changes it, so that a failed run can give it back.
void CInfFile::_JournalServiceChange(SC_HANDLE service, const char* name)
{
    VnServiceConfig earlier;
    // A failed read does not stop the change: the service is still reconfigured, only without a
    // record to restore it.
    if (_ReadServiceConfig(service, earlier))
        m_journal.ServiceChanged(name, earlier);
    else
        m_log.Error(
            "..Could not read the configuration of service %s. Error: %d. A failed installation cannot "
            "give it back",
            name, static_cast<int>(GetLastError()));
}

bool CInfFile::_ReadServiceConfig(SC_HANDLE service, VnServiceConfig& config)
{
    // The first call, with no buffer, must fail with ERROR_INSUFFICIENT_BUFFER and report the size
    // in needed; any other outcome returns false.
    DWORD needed = 0;
    if (m_win32->QueryServiceConfigA(service, nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    // A ULONG_PTR vector keeps the structure aligned for its pointer fields, and the +1 rounds the
    // size up. Example: needed 100 with an 8-byte ULONG_PTR gives 13 elements, 104 bytes.
    std::vector<ULONG_PTR> buffer(needed / sizeof(ULONG_PTR) + 1);
    auto* read = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (!m_win32->QueryServiceConfigA(service, read, static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)),
                                      &needed))
        return false;
    // The string fields point into buffer, so they are copied out before buffer is freed; null
    // pointers become empty strings.
    config.serviceType = read->dwServiceType;
    config.startType = read->dwStartType;
    config.binaryPath = read->lpBinaryPathName ? read->lpBinaryPathName : "";
    config.loadOrderGroup = read->lpLoadOrderGroup ? read->lpLoadOrderGroup : "";
    config.displayName = read->lpDisplayName ? read->lpDisplayName : "";
    return true;
}
