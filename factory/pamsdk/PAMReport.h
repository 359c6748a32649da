#pragma once
// How the package loader reports: one replaceable handler receives each message with its level, the
// reporting function's name and the source line. Free of <windows.h>.
#include <cstdarg>
#include <cstdint>

namespace Brenx::Internal {

enum : uint32_t
{
    kPAMInformation = 3,
    kPAMError = 4,
};

class IPAMReportHandler
{
public:
    virtual ~IPAMReportHandler() = default;
    virtual void Report(uint32_t level, const char* file, const char* function, int line,
                        const wchar_t* message) = 0;
};

// Null restores the built-in handler, which writes "function(line): message" to standard error.
void SetPAMReportHandler(IPAMReportHandler* handler);

// format is a wide printf format (%ls for wide text).
void ReportPAM(uint32_t level, const char* file, const char* function, int line, const wchar_t* format, ...);

} // namespace Brenx::Internal

#define PAM_REPORT(level, function, ...)                                                                     \
    ::Brenx::Internal::ReportPAM((level), __FILE__, (function), __LINE__, __VA_ARGS__)
