/*
 * A small logging front end: Log formats a wide printf-style message and passes it to the
 * registered handler, or else to a built-in handler that writes lines through WriteDebugOutput.
 * One handler may be registered at a time; it is held in an atomic pointer and swapped with
 * compare-exchange. Problems with registering and unregistering always go to the built-in handler.
 */
#include "log/framework/BasaltLogger.h"

#include "log/framework/DebugOutput.h"

#include <atomic>
#include <cinttypes>
#include <cwchar>
#include <vector>

namespace Basalt {

namespace {

// Null means no handler is registered and the built-in one is used; RegisterHandler also treats
// the built-in pointer as free to replace.
std::atomic<ILoggingHandler*> g_handler{nullptr};

const char kInternalSource[] = "Logging/internal_logging";
const char kRegisterTag[] = "Basalt::CLogger::RegisterHandler";
const char kUnregisterTag[] = "Basalt::CLogger::UnregisterHandler";

// Problems of the front end itself go to the built-in handler whatever is registered.
void ReportInternal(const char* tag, int line, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring message = FormatMessageText(format, args);
    va_end(args);
    CDefaultLoggingHandler::Instance().Report(kLogError, kInternalSource, tag, line, message.c_str());
}

uintmax_t Address(const ILoggingHandler* handler)
{
    // The address is widened to uintmax_t to match the PRIXMAX conversions in the messages.
    return reinterpret_cast<uintptr_t>(handler);
}

} // namespace

std::wstring WidenSourceName(const char* name)
{
    std::wstring text;
    // Each byte becomes the wide character of the same unsigned value; a null name gives an empty
    // string.
    for (; name && *name; ++name)
        text.push_back(static_cast<unsigned char>(*name));
    return text;
}

std::wstring FormatMessageText(const wchar_t* format, va_list args)
{
    if (!format)
        return std::wstring();
    // vswprintf reports a short buffer as -1 (C99) or as the length it needed (mingw): grow until
    // the text fits, and cut what does not fit the largest buffer.
    std::vector<wchar_t> buffer;
    // Each failed try doubles the size (256, 512, 1024, ...), and once a failing size exceeds
    // kMaxMessageChars the loop gives up.
    for (size_t chars = 256;; chars *= 2) {
        buffer.assign(chars, L'\0');
        va_list copy;
        va_copy(copy, args);
        int written = std::vswprintf(buffer.data(), chars, format, copy);
        va_end(copy);
        if (written >= 0 && static_cast<size_t>(written) < chars)
            return std::wstring(buffer.data(), written);
        if (chars > kMaxMessageChars)
            break;
    }
    // A failed vswprintf may leave the buffer unterminated, so the last slot is forced to zero
    // before the text is taken and cut to kMaxMessageChars.
    buffer.back() = L'\0';
    std::wstring text(buffer.data());
    if (text.size() > kMaxMessageChars)
        text.resize(kMaxMessageChars);
    return text;
}

std::wstring CDefaultLoggingHandler::FormatLine(uint32_t level, const char* file, const char* function,
                                                int line, const wchar_t* message)
{
    const wchar_t* kind = L"UNKNOWN";
    // Information and notice print INFO, error and critical print ERROR, and any other level
    // prints UNKNOWN.
    if (level == kLogInformation || level == kLogNotice)
        kind = L"INFO";
    else if (level == kLogError || level == kLogCritical)
        kind = L"ERROR";
    std::wstring text = WidenSourceName(file);
    text += L'(' + std::to_wstring(line) + L"): [" + kind + L"]: [";
    text += WidenSourceName(function);
    text += L"]: ";
    if (message)
        text += message;
    text += L'\n';
    return text;
}

void CDefaultLoggingHandler::Report(uint32_t level, const char* file, const char* function, int line,
                                    const wchar_t* message)
{
    WriteDebugOutput(FormatLine(level, file, function, line, message).c_str());
}

CDefaultLoggingHandler& CDefaultLoggingHandler::Instance()
{
    // Built on first use; initialization of a function-local static is thread-safe since C++11.
    static CDefaultLoggingHandler handler;
    return handler;
}

uint32_t CLogger::RegisterHandler(ILoggingHandler* handler)
{
    if (!handler) {
        ReportInternal(kRegisterTag, __LINE__, L"%s: Cannot Register (NULL) handler", kRegisterTag);
        return kLogInvalidParameter;
    }
    ILoggingHandler* builtIn = &CDefaultLoggingHandler::Instance();
    ILoggingHandler* current = g_handler.load(std::memory_order_acquire);
    // Only an empty slot or the built-in handler may be replaced. A weak exchange can fail
    // spuriously or reload current, so the loop test runs again on the fresh value.
    while (current == nullptr || current == builtIn) {
        if (g_handler.compare_exchange_weak(current, handler, std::memory_order_acq_rel,
                                            std::memory_order_acquire))
            return kLogSuccess;
    }
    // Registering the handler already in place succeeds and changes nothing.
    if (current == handler)
        return kLogSuccess;
    ReportInternal(kRegisterTag, __LINE__,
                   L"%s: Registered Logging Handler 0x%08" PRIXMAX L" cannot be replaced with 0x%08" PRIXMAX,
                   kRegisterTag, Address(current), Address(handler));
    return kLogInvalidState;
}

uint32_t CLogger::UnregisterHandler(ILoggingHandler* handler)
{
    ILoggingHandler* current = handler;
    // The exchange succeeds only when handler is the registered one. Passing null with nothing
    // registered also matches, but it then fails the handler test, and because current stays null
    // it reports that none are registered.
    if (g_handler.compare_exchange_strong(current, nullptr, std::memory_order_acq_rel,
                                          std::memory_order_acquire) &&
        handler)
        return kLogSuccess;
    // After a failed exchange, current holds the registered pointer.
    if (!current) {
        ReportInternal(
            kUnregisterTag, __LINE__,
            L"%s: Request to Unregister Logging handler 0x%08" PRIXMAX L", but none are registered",
            kUnregisterTag, Address(handler));
    } else {
        ReportInternal(kUnregisterTag, __LINE__,
                       L"%s: Failed to Unregister Logging handler (requested handler "
                       L"0x%08" PRIXMAX L" != registered handler 0x%08" PRIXMAX L")",
                       kUnregisterTag, Address(handler), Address(current));
    }
    return kLogInvalidState;
}

ILoggingHandler& CLogger::Handler()
{
    ILoggingHandler* handler = g_handler.load(std::memory_order_acquire);
    return handler ? *handler : CDefaultLoggingHandler::Instance();
}

void CLogger::Log(uint32_t level, const char* file, const char* function, int line, const wchar_t* format,
                  ...)
{
    va_list args;
    va_start(args, format);
    LogV(level, file, function, line, format, args);
    va_end(args);
}

void CLogger::LogV(uint32_t level, const char* file, const char* function, int line, const wchar_t* format,
                   va_list args)
{
    std::wstring message = FormatMessageText(format, args);
    // A null format passes an empty message.
    Handler().Report(level, file, function, line, message.c_str());
}

} // namespace Basalt
