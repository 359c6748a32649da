/*
 * Reads the machine's trace settings from two scrambled registry keys, registers this process as a
 * classic ETW provider, makes sure the shared trace session is running, and then turns each report
 * into one event. Initialise runs ReadETWSettings, RegisterTraceGuidsW and StartSession in that
 * order. StartSession either starts the circular-file session or, when it already exists, queries
 * the running session's handle. ETW calls Control when a session enables or disables the provider,
 * and Control keeps m_logger current. Write prefers that handle over the session handle this
 * process found. CSessionProperties builds the variable-size property block that StartTraceW and
 * ControlTraceW expect.
 */
#include "log/framework/ETWLogging.h"

#include "log/framework/LogBuilder.h"
#include "log/framework/ReportLine.h"
#include "platform/DirectoryTree.h"
#include "platform/MutexHold.h"
#include "platform/ObfuscatedRegKey.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <new>
#include <vector>

namespace ETWLogging {

namespace {

const wchar_t kControllerKey[] = L"SOFTWARE\\Varnex\\Logging\\Controller";
const wchar_t kProviderKey[] = L"SOFTWARE\\Varnex\\Logging\\Provider";
const wchar_t kDefaultEtlPath[] = L"\\Varnex\\VNLOGS\\ETW";
const wchar_t kEtlFileName[] = L"vnlogs.etl";
const wchar_t kDefaultOwnerMutex[] = L"Global\\Varnex.{0696D115-BE52-46c3-BFEE-D73A305B6581}";
const wchar_t kDefaultSessionName[] = L"Varnex.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}";
// StartSession waits up to 7 seconds for the owner mutex.
constexpr DWORD kOwnerWaitMs = 7000;
// Buffer size in kilobytes and file cap in megabytes; in circular mode the file wraps once it
// reaches 16 MB.
constexpr ULONG kBufferKb = 64;
constexpr ULONG kMaxFileMb = 16;
// An event must fit one buffer of the session.
constexpr size_t kMaxEventChars = 16 * 1024;

// A missing, unreadable or empty value yields the fallback, so an empty stored string never
// overrides the default.
std::wstring StringOr(Basalt::CRegKey& key, const wchar_t* name, const wchar_t* fallback)
{
    std::wstring value;
    return key.QueryStringValue(name, &value) == ERROR_SUCCESS && !value.empty() ? value : fallback;
}

// A stored GUID, or a new one stored for the processes that come after.
DWORD StoredGuid(Basalt::CRegKey& key, const wchar_t* name, GUID* guid)
{
    // An existing value wins. Only when the query fails is a fresh GUID made and written back, so
    // later processes read the same one.
    if (key.QueryGUIDValue(name, guid) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    HRESULT hr = CoCreateGuid(guid);
    // A CoCreateGuid failure is returned as the code part of its HRESULT, in line with the Win32
    // codes of the other steps.
    if (FAILED(hr))
        return HRESULT_CODE(hr);
    // *guid already holds the new GUID even when storing it fails; only the result reports the
    // failure.
    return key.SetGUIDValue(name, *guid);
}

// Maps the front end's levels to ETW levels: 5 critical, 4 error, 2 warning, 1 verbose; 3, 6 and
// anything else become information.
UCHAR TraceLevel(DWORD level)
{
    switch (level) {
    case 5:
        return TRACE_LEVEL_CRITICAL;
    case 4:
        return TRACE_LEVEL_ERROR;
    case 2:
        return TRACE_LEVEL_WARNING;
    case 1:
        return TRACE_LEVEL_VERBOSE;
    default:
        return TRACE_LEVEL_INFORMATION;
    }
}

// EVENT_TRACE_PROPERTIES followed by the session name and the file name.
struct CSessionProperties
{
    // One buffer holds the fixed struct plus both names with their terminators. For example, a
    // 10-character session name and a 20-character file give sizeof(EVENT_TRACE_PROPERTIES) + 32 *
    // 2 bytes. The vector is zero-filled, so fields left unset are 0.
    CSessionProperties(const SETWSettings& settings, const std::wstring& file)
        : bytes(sizeof(EVENT_TRACE_PROPERTIES) +
                (settings.sessionName.size() + 1 + file.size() + 1) * sizeof(wchar_t))
    {
        auto* p = Get();
        p->Wnode.BufferSize = static_cast<ULONG>(bytes.size());
        p->Wnode.Flags = WNODE_FLAG_TRACED_GUID;
        p->Wnode.Guid = settings.sessionGuid;
        // ClientContext 1 selects query performance counter time stamps.
        p->Wnode.ClientContext = 1;
        p->BufferSize = kBufferKb;
        p->MaximumFileSize = kMaxFileMb;
        p->LogFileMode = EVENT_TRACE_FILE_MODE_CIRCULAR;
        // The session name follows the struct directly, and the file name follows the session
        // name's terminator. StartTraceW finds both through these offsets.
        p->LoggerNameOffset = sizeof(EVENT_TRACE_PROPERTIES);
        p->LogFileNameOffset =
            static_cast<ULONG>(p->LoggerNameOffset + (settings.sessionName.size() + 1) * sizeof(wchar_t));
        memcpy(bytes.data() + p->LoggerNameOffset, settings.sessionName.c_str(),
               (settings.sessionName.size() + 1) * sizeof(wchar_t));
        memcpy(bytes.data() + p->LogFileNameOffset, file.c_str(), (file.size() + 1) * sizeof(wchar_t));
    }
    EVENT_TRACE_PROPERTIES* Get() { return reinterpret_cast<EVENT_TRACE_PROPERTIES*>(bytes.data()); }

    std::vector<BYTE> bytes;
};

} // namespace

// Returns GetLastError when ProgramData cannot be found, otherwise the first registry error,
// otherwise 0 with every field of *settings filled.
DWORD ReadETWSettings(SETWSettings* settings)
{
    std::wstring programData;
    if (!GetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, programData))
        return GetLastError();
    Basalt::CObfuscatedRegKey controller, provider;
    LONG result = controller.Create(HKEY_LOCAL_MACHINE, kControllerKey);
    if (result == ERROR_SUCCESS)
        result = provider.Create(HKEY_LOCAL_MACHINE, kProviderKey);
    if (result != ERROR_SUCCESS)
        return result;
    // The ETL Path is joined by plain concatenation, so the default begins with a backslash and a
    // stored value needs one as well.
    settings->etlFolder = programData + StringOr(controller, L"ETL Path", kDefaultEtlPath);
    settings->ownerMutexName = StringOr(controller, L"Owner Mutex Name", kDefaultOwnerMutex);
    settings->sessionName = StringOr(controller, L"Session Name", kDefaultSessionName);
    // The provider GUID is read or made only after the session GUID succeeded; the first failure
    // is returned.
    result = StoredGuid(controller, L"Session ID Guid", &settings->sessionGuid);
    if (result == ERROR_SUCCESS)
        result = StoredGuid(provider, L"Provider Guid", &settings->providerGuid);
    return result;
}

// Only the provider registration is undone; the session keeps running.
CETWLogging::~CETWLogging()
{
    if (m_registration)
        UnregisterTraceGuids(m_registration);
}

DWORD CETWLogging::Initialise(const wchar_t* product)
{
    // A call after a successful one returns 0 at once.
    if (m_ready)
        return ERROR_SUCCESS;
    try {
        m_product = product ? product : L"";
        DWORD result = ReadETWSettings(&m_etw);
        if (result != ERROR_SUCCESS)
            return result;
        m_processId = GetCurrentProcessId();
        TRACE_GUID_REGISTRATION event{&m_etw.providerGuid, nullptr};
        // this is passed as the context so that the static Control callback can reach the object.
        result = RegisterTraceGuidsW(Control, this, &m_etw.providerGuid, 1, &event, nullptr, nullptr,
                                     &m_registration);
        if (result != ERROR_SUCCESS)
            return result;
        result = StartSession();
        if (result != ERROR_SUCCESS)
            return result;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Set only after every step succeeded; until then Write returns 87.
    m_ready = true;
    return ERROR_SUCCESS;
}

// The session outlives the process that starts it; the owner mutex only keeps two processes from
// starting it at once.
DWORD CETWLogging::StartSession()
{
    // Every process that reads the same Owner Mutex Name opens the same named mutex.
    CHandle mutex(CreateMutexW(nullptr, FALSE, m_etw.ownerMutexName.c_str()));
    CMutexHold owner(mutex.Get(), kOwnerWaitMs);
    DWORD error = ERROR_SUCCESS;
    // The folder must exist before StartTraceW can create the .etl file in it.
    if (!CreateDirectoryTree(m_etw.etlFolder.c_str(), &error))
        return error;
    CSessionProperties properties(m_etw, VnPath::Join(m_etw.etlFolder, kEtlFileName));
    TRACEHANDLE session = 0;
    ULONG result = StartTraceW(&session, m_etw.sessionName.c_str(), properties.Get());
    // Another process already started the session. A query with an empty file name returns the
    // running session's handle in HistoricalContext.
    if (result == ERROR_ALREADY_EXISTS) {
        CSessionProperties query(m_etw, L"");
        result = ControlTraceW(0, m_etw.sessionName.c_str(), query.Get(), EVENT_TRACE_CONTROL_QUERY);
        session = query.Get()->Wnode.HistoricalContext;
    }
    // Any other start or query failure ends here and leaves m_session at 0.
    if (result != ERROR_SUCCESS)
        return result;
    m_session = session;
    // Enabling at verbose level lets every event pass at the ETW level; Write filters by severity.
    return EnableTrace(TRUE, 0, TRACE_LEVEL_VERBOSE, &m_etw.providerGuid, session);
}

// On enable, GetTraceLoggerHandle gives the enabling session's handle. INVALID_HANDLE_VALUE is
// stored as 0, so Write falls back to m_session. m_logger is atomic because Write reads it while
// this callback may change it.
ULONG WINAPI CETWLogging::Control(WMIDPREQUESTCODE code, PVOID context, ULONG*, PVOID buffer)
{
    auto* self = static_cast<CETWLogging*>(context);
    if (code == WMI_ENABLE_EVENTS) {
        TRACEHANDLE logger = GetTraceLoggerHandle(buffer);
        self->m_logger = logger == static_cast<TRACEHANDLE>(reinterpret_cast<ULONG_PTR>(INVALID_HANDLE_VALUE))
                             ? 0
                             : logger;
    } else if (code == WMI_DISABLE_EVENTS) {
        self->m_logger = 0;
    }
    return ERROR_SUCCESS;
}

DWORD CETWLogging::Write(const char* file, const char* function, int line, DWORD level,
                         const wchar_t* message)
{
    if (!m_ready || !message || !CDefaultLogBuilder::LevelName(level))
        return ERROR_INVALID_PARAMETER;
    // Checks validity before the threshold. For example, severity 3 drops levels 1 and 2 and
    // passes 3 to 6.
    if (!m_settings.enable || level < m_settings.severity)
        return ERROR_SUCCESS;
    // The handle the provider was enabled with, else that of the session this process started.
    TRACEHANDLE handle = m_logger ? m_logger.load() : m_session;
    if (!handle)
        return ERROR_INVALID_HANDLE;
    try {
        std::wstring text;
        BuildReportLine(m_settings, m_product, m_processId, file, function, line, level, message, &text);
        // 16K UTF-16 characters come to 32 KB plus the terminator, which fits one 64 KB buffer.
        if (text.size() > kMaxEventChars)
            text.resize(kMaxEventChars);
        // A header followed by one MOF_FIELD. WNODE_FLAG_USE_MOF_PTR tells TraceEvent that the
        // data is referenced by pointer rather than stored inline.
        struct
        {
            EVENT_TRACE_HEADER header;
            MOF_FIELD field;
        } event{};
        event.header.Size = sizeof(event);
        event.header.Flags = WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR;
        event.header.Guid = m_etw.providerGuid;
        event.header.Class.Type = EVENT_TRACE_TYPE_INFO;
        event.header.Class.Level = TraceLevel(level);
        event.field.DataPtr = reinterpret_cast<ULONG_PTR>(text.c_str());
        // The length includes the terminator, so consumers receive a null-terminated string.
        event.field.Length = static_cast<ULONG>((text.size() + 1) * sizeof(wchar_t));
        return TraceEvent(handle, &event.header);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

} // namespace ETWLogging
