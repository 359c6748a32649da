/*
 * Wraps a counted CVnFileLog reference. Construction opens a log only when logging is enabled, a
 * copy adds a reference, and a move or destruction hands over or releases it. Each level method
 * filters, then formats through Emit into LogV.
 */
#include "log/Logger.h"

#include "log/LogSettings.h"
#include "log/VnFileLogImpl.h"
#include "platform/StepClock.h"

#include <utility>

CLogger::CLogger(const char* logName)
{
    // When CreateLog fails it leaves m_log null, so every later call on this logger does nothing.
    if (VnLogSettings::LoggingEnabled())
        CreateLog("Installer", logName, nullptr, VnLogSettings::FullLogging(), &m_log);
}

CLogger::CLogger(const CLogger& other) : m_log(other.m_log)
{
    if (m_log)
        m_log->AddRef();
}

CLogger::CLogger(CLogger&& other) noexcept : m_log(std::exchange(other.m_log, nullptr)) {}

// Copy-and-swap: the parameter was already copied or moved in, and the old reference is released
// when the parameter goes out of scope.
CLogger& CLogger::operator=(CLogger other) noexcept
{
    std::swap(m_log, other.m_log);
    return *this;
}

CLogger::~CLogger()
{
    if (m_log)
        m_log->Release();
}

void CLogger::Emit(DWORD level, const char* format, va_list args) const
{
    if (!m_log)
        return;
    // The whole write runs inside a VnStep::Logging scope.
    CVnStepScope logging(VnStep::Logging);
    m_log->LogV(level, format, args);
}

#define VN_LOGGER_LEVEL(name, level, condition)                                                              \
    void CLogger::name(const char* format, ...) const                                                        \
    {                                                                                                        \
        if (!(condition))                                                                                    \
            return;                                                                                          \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        Emit(level, format, args);                                                                           \
        va_end(args);                                                                                        \
    }

// Full logging is read again at each Detail call, while the log object's own filter keeps the
// value it was given at creation. A Detail line is written only when both are on.
VN_LOGGER_LEVEL(Detail, VNLOG_DETAIL, VnLogSettings::FullLogging())
VN_LOGGER_LEVEL(Warning, VNLOG_WARNING, true)
VN_LOGGER_LEVEL(Error, VNLOG_ERROR, true)
VN_LOGGER_LEVEL(Critical, VNLOG_CRITICAL, true)

void CLogger::SetAppId(const char* appId) const
{
    if (m_log)
        m_log->SetAppId(appId);
}

void CLogger::SetScriptName(const char* path) const
{
    if (m_log)
        m_log->SetScriptName(path);
}
