/*
 * Chooses between the file sink and the ETW sink from a machine registry value, initialises the
 * chosen sink once per process, and routes every write to it. CBasaltLogHandler adapts the core
 * library's handler interface to that single logger object.
 */
#include "log/framework/FrameworkLogger.h"

#include "platform/ObfuscatedRegKey.h"

namespace ETWLogging {

namespace {

const wchar_t kLoggingKey[] = L"SOFTWARE\\Varnex\\Logging";

// Files whenever the key cannot be opened; the ETW sink is chosen only for the value 1.
DWORD LoggingMechanism()
{
    Basalt::CObfuscatedRegKey key;
    DWORD mechanism = CFrameworkLogger::kMechanismFiles;
    if (key.Open(HKEY_LOCAL_MACHINE, kLoggingKey, KEY_READ) == ERROR_SUCCESS)
        key.QueryDWORDValue(L"Logging Mechanism", &mechanism);
    return mechanism;
}

const wchar_t* NameOr(const wchar_t* name, const wchar_t* fallback)
{
    return name && *name ? name : fallback;
}

} // namespace

CFrameworkLogger& CFrameworkLogger::Instance(const wchar_t* host, const wchar_t* group)
{
    // A function-local static is built on the first call only, so the host and group of later
    // calls are ignored.
    static CFrameworkLogger logger(host, group);
    return logger;
}

CFrameworkLogger::CFrameworkLogger(const wchar_t* host, const wchar_t* group)
    : m_host(NameOr(host, L"_no_host")), m_group(NameOr(group, L"_no_group")),
      m_useETW(LoggingMechanism() == kMechanismETW)
{
    // Only the chosen sink is initialised. Its result is kept and returned by every Write, so a
    // failed initialisation is not retried.
    m_initResult =
        m_useETW ? m_etw.Initialise(m_host.c_str()) : m_files.Initialise(m_host.c_str(), m_group.c_str());
}

DWORD CFrameworkLogger::Write(const char* file, const char* function, int line, DWORD level,
                              const wchar_t* message)
{
    if (m_initResult != ERROR_SUCCESS)
        return m_initResult;
    return m_useETW ? m_etw.Write(file, function, line, level, message)
                    : m_files.Write(file, function, line, level, message);
}

CBasaltLogHandler::CBasaltLogHandler(const wchar_t* host, const wchar_t* group)
    : m_logger(CFrameworkLogger::Instance(host, group))
{
}

void CBasaltLogHandler::Report(uint32_t level, const char* file, const char* function, int line,
                               const wchar_t* message)
{
    // The sink's result is dropped because Report returns nothing.
    m_logger.Write(file, function, line, level, message);
}

} // namespace ETWLogging
