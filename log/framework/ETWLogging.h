#pragma once
#include "log/framework/LogConfig.h"
#include "platform/Handles.h"

#include <windows.h>

#include <evntrace.h>

#include <atomic>
#include <string>

namespace ETWLogging {

// Where the ETW sink sends reports: HKLM "SOFTWARE\Varnex\Logging" ("Controller" and "Provider"
// subkeys), values read and written scrambled. GUIDs that are missing are made once and stored, so
// that every process of the machine uses the same ones.
struct SETWSettings
{
    std::wstring etlFolder;      // ProgramData + "ETL Path"; the session's file is "vnlogs.etl" in it
    std::wstring ownerMutexName; // serialises starting the session between processes
    std::wstring sessionName;
    GUID sessionGuid{};
    GUID providerGuid{};
};
DWORD ReadETWSettings(SETWSettings* settings);

// The sink that sends each report as one event (the line of the file sink, UTF-16) of a classic ETW
// provider to the machine's trace session, starting that session when it is not running.
class CETWLogging
{
public:
    CETWLogging() = default;
    CETWLogging(const CETWLogging&) = delete;
    CETWLogging& operator=(const CETWLogging&) = delete;
    ~CETWLogging();

    // product may be null. The error of the settings, of the provider's registration or of starting
    // the session.
    DWORD Initialise(const wchar_t* product);
    // 87 for a level outside 1 to 6 or a sink that is not initialised, 0 for a report below the
    // threshold, ERROR_INVALID_HANDLE while no session takes the provider's events, else TraceEvent's
    // result.
    DWORD Write(const char* file, const char* function, int line, DWORD level, const wchar_t* message);
    SLogSettings& Settings() { return m_settings; }

private:
    static ULONG WINAPI Control(WMIDPREQUESTCODE code, PVOID context, ULONG* size, PVOID buffer);
    DWORD StartSession();

    SETWSettings m_etw;
    SLogSettings m_settings;
    std::wstring m_product;
    DWORD m_processId = 0;
    TRACEHANDLE m_registration = 0;
    TRACEHANDLE m_session = 0;
    std::atomic<TRACEHANDLE> m_logger{0};
    bool m_ready = false;
};

} // namespace ETWLogging
