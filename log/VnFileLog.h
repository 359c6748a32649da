#pragma once
#include <windows.h>

// Levels of a log line.
enum VnLogLevel : DWORD
{
    VNLOG_DETAIL = 1,
    VNLOG_WARNING = 2,
    VNLOG_ERROR = 3,
    VNLOG_CRITICAL = 4,
};

// Returned by Open on an open object and by Close on a closed one.
constexpr DWORD VNLOG_ERROR_ALREADY_OPEN = 20001;
constexpr DWORD VNLOG_ERROR_NOT_OPEN = 20002;

// Characters a formatted message may hold, terminator included.
constexpr size_t VNLOG_MESSAGE_CHARS = 4160;

template <class T> class CVnLog
{
public:
    virtual ~CVnLog() = default;
    virtual DWORD Write(DWORD level, const char* text) = 0;
    virtual DWORD Open(const char* appName, const char* logName, const char* subName) = 0;
    virtual DWORD Close() = 0;
    virtual DWORD LogDetail(const char* format, ...) = 0;
    virtual DWORD LogError(const char* format, ...) = 0;
    virtual DWORD LogWarning(const char* format, ...) = 0;
    virtual DWORD LogCritical(const char* format, ...) = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual void SetAppId(const char* appId) = 0;
    virtual void SetScriptName(const char* path) = 0;
};

class CVnFileLog;

// Creates an open log object with reference count 1 in *log.
DWORD CreateLog(const char* appName, const char* logName, const char* subName, BOOL fullLogs,
                CVnFileLog** log);
