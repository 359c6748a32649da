/*
 * Formats printf-style wide messages and hands each one to whichever report handler is installed;
 * the built-in handler writes "function(line): message" to stderr. SetPAMReportHandler swaps the
 * handler atomically, and passing null restores the built-in one, so ReportPAM always has a
 * handler to call.
 */
#include "factory/pamsdk/PAMReport.h"

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>

namespace Brenx::Internal {
namespace {

class CStandardErrorHandler : public IPAMReportHandler
{
public:
    // Level and file are ignored; only the function, line and text are printed.
    void Report(uint32_t, const char*, const char* function, int line, const wchar_t* message) override
    {
        std::fprintf(stderr, "%s(%d): %ls\n", function, line, message);
    }
};

CStandardErrorHandler g_builtin;
std::atomic<IPAMReportHandler*> g_handler{&g_builtin};

// Grows the buffer until the text fits; very long text is cut rather than lost.
std::wstring Format(const wchar_t* format, va_list args)
{
    std::wstring text(256, L'\0');
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        // vswprintf consumes its va_list, so each attempt works on a fresh copy. A negative result
        // means the text did not fit.
        int n = std::vswprintf(text.data(), text.size(), format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < text.size()) {
            text.resize(static_cast<size_t>(n));
            return text;
        }
        // The buffer grows 256, 1024, 4096, 16384, 65536; at 65536 the text is ended in the last
        // slot and kept truncated.
        if (text.size() >= 64 * 1024) {
            text.back() = L'\0';
            text.resize(std::wcslen(text.c_str()));
            return text;
        }
        text.resize(text.size() * 4);
    }
}

} // namespace

void SetPAMReportHandler(IPAMReportHandler* handler)
{
    // Release pairs with the acquire in ReportPAM, so a handler that was set up before this store
    // is seen fully set up by reporting threads.
    g_handler.store(handler ? handler : &g_builtin, std::memory_order_release);
}

void ReportPAM(uint32_t level, const char* file, const char* function, int line, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = Format(format, args);
    va_end(args);
    g_handler.load(std::memory_order_acquire)->Report(level, file, function, line, text.c_str());
}

} // namespace Brenx::Internal
