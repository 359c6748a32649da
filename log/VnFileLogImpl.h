#pragma once
#include "log/VnFileLog.h"

#include <cstdarg>

// The installer's rotating log files (Common000.log ... Common009.log and friends).
class CVnFileLog : public CVnLog<CVnFileLog>
{
public:
    explicit CVnFileLog(BOOL fullLogs);
    ~CVnFileLog() override;

    DWORD Write(DWORD level, const char* text) override;
    DWORD Open(const char* appName, const char* logName, const char* subName) override;
    DWORD Close() override;
    DWORD LogDetail(const char* format, ...) override;
    DWORD LogError(const char* format, ...) override;
    DWORD LogWarning(const char* format, ...) override;
    DWORD LogCritical(const char* format, ...) override;
    LONG AddRef() override;
    LONG Release() override;
    void SetAppId(const char* appId) override;
    void SetScriptName(const char* path) override;

    // Formats into the 4160-character buffer (cut, always terminated) and writes at the level.
    DWORD LogV(DWORD level, const char* format, va_list args);
};
