#pragma once
#include "log/VnFileLog.h"

#include <cstdarg>

#define VN_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))

// The way every component logs: one reference to a CVnFileLog of application "Installer",
// or none when logging is off. Detail lines are offered only with full logging.
class CLogger
{
public:
    CLogger() = default;
    // Opens a log object with the given log name when logging is on.
    explicit CLogger(const char* logName);
    CLogger(const CLogger& other);
    CLogger(CLogger&& other) noexcept;
    CLogger& operator=(CLogger other) noexcept;
    ~CLogger();

    void Detail(const char* format, ...) const VN_PRINTF(2, 3);
    void Warning(const char* format, ...) const VN_PRINTF(2, 3);
    void Error(const char* format, ...) const VN_PRINTF(2, 3);
    void Critical(const char* format, ...) const VN_PRINTF(2, 3);

    void SetAppId(const char* appId) const;
    void SetScriptName(const char* path) const;

    CVnFileLog* Get() const { return m_log; }
    explicit operator bool() const { return m_log != nullptr; }

private:
    void Emit(DWORD level, const char* format, va_list args) const;

    CVnFileLog* m_log = nullptr;
};
