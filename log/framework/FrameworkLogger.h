#pragma once
#include "log/framework/BasaltLogger.h"
#include "log/framework/ETWLogging.h"
#include "log/framework/Logging.h"

#include <windows.h>

#include <string>

namespace ETWLogging {

// The framework's logger object: one per process, created on first use. Reports go to the files of
// ProgramData\Varnex\VNLOGS\<host>\<group>, or to ETW when the machine value "Logging Mechanism"
// (HKLM "SOFTWARE\Varnex\Logging", scrambled) is 1.
class CFrameworkLogger
{
public:
    static constexpr DWORD kMechanismFiles = 0;
    static constexpr DWORD kMechanismETW = 1;

    // The names of the first call count; "_no_host" and "_no_group" stand in for missing ones.
    static CFrameworkLogger& Instance(const wchar_t* host = nullptr, const wchar_t* group = nullptr);

    // The result of the chosen sink; the error of its initialisation while that failed.
    DWORD Write(const char* file, const char* function, int line, DWORD level, const wchar_t* message);
    const std::wstring& Host() const { return m_host; }
    const std::wstring& Group() const { return m_group; }
    bool UsesETW() const { return m_useETW; }

private:
    CFrameworkLogger(const wchar_t* host, const wchar_t* group);

    std::wstring m_host, m_group;
    bool m_useETW = false;
    DWORD m_initResult = ERROR_SUCCESS;
    CLogging m_files;
    CETWLogging m_etw;
};

// Connects Basalt::CLogger to the framework's logger object: register one to have the core library's
// reports written to the framework's logs.
class CBasaltLogHandler : public Basalt::ILoggingHandler
{
public:
    explicit CBasaltLogHandler(const wchar_t* host = nullptr, const wchar_t* group = nullptr);
    void Report(uint32_t level, const char* file, const char* function, int line,
                const wchar_t* message) override;

private:
    CFrameworkLogger& m_logger;
};

} // namespace ETWLogging
