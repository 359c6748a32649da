#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

// The core library's report front end: one process-wide handler receives every report. Free of
// <windows.h> so that code built for the host (sanitizer builds, build-server tools) reports
// through it too. Not the installer's log: that is CLogger of log/Logger.h.
namespace Basalt {

// Report levels, from least to most severe (6 is information that passes every threshold).
enum : uint32_t
{
    kLogNormal = 1,
    kLogWarning = 2,
    kLogInformation = 3,
    kLogError = 4,
    kLogCritical = 5,
    kLogNotice = 6,
};

// Win32 codes of the front end, spelled out so that host builds need no Windows headers.
inline constexpr uint32_t kLogSuccess = 0;
inline constexpr uint32_t kLogInvalidParameter = 87; // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kLogInvalidState = 5023;   // ERROR_INVALID_STATE

class ILoggingHandler
{
public:
    virtual ~ILoggingHandler() = default;
    // file and function are source names (ASCII); message is the formatted text.
    virtual void Report(uint32_t level, const char* file, const char* function, int line,
                        const wchar_t* message) = 0;
};

// Stands in while no other handler is registered: each report becomes one debugger line.
class CDefaultLoggingHandler : public ILoggingHandler
{
public:
    void Report(uint32_t level, const char* file, const char* function, int line,
                const wchar_t* message) override;

    // "file(line): [INFO]: [function]: message\n"; [ERROR] for errors, [UNKNOWN] for other levels.
    static std::wstring FormatLine(uint32_t level, const char* file, const char* function, int line,
                                   const wchar_t* message);
    static CDefaultLoggingHandler& Instance();
};

class CLogger
{
public:
    // 0 when the handler holds the slot afterwards; 87 for none; 5023 when another handler holds
    // it (the registered one stays). A registered handler must outlive every report it may receive.
    static uint32_t RegisterHandler(ILoggingHandler* handler);
    // 0 when the handler held the slot and no longer does; 5023 otherwise.
    static uint32_t UnregisterHandler(ILoggingHandler* handler);
    // The registered handler, or the built-in one.
    static ILoggingHandler& Handler();

    // format is a C99 wide printf format: %ls for wide text, %s for narrow text.
    static void Log(uint32_t level, const char* file, const char* function, int line, const wchar_t* format,
                    ...);
    static void LogV(uint32_t level, const char* file, const char* function, int line, const wchar_t* format,
                     va_list args);
};

// A source name (file or function, ASCII) as wide text; null gives empty text.
std::wstring WidenSourceName(const char* name);

// Text of a wide printf format, grown as needed up to kMaxMessageChars characters (longer text is cut).
std::wstring FormatMessageText(const wchar_t* format, va_list args);
inline constexpr size_t kMaxMessageChars = 32 * 1024;

} // namespace Basalt

#define BASALT_LOG(level, ...) ::Basalt::CLogger::Log((level), __FILE__, __func__, __LINE__, __VA_ARGS__)
