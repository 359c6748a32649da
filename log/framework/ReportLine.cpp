/*
 * Gathers the fields of one report line (the local time to the second, the calling thread's id and
 * the caller's source position) and hands them to CDefaultLogBuilder::BuildLine, whose answer it
 * returns.
 */
#include "log/framework/ReportLine.h"

#include "log/framework/BasaltLogger.h"
#include "log/framework/LogBuilder.h"

namespace ETWLogging {

bool BuildReportLine(const SLogSettings& settings, const std::wstring& product, DWORD processId,
                     const char* file, const char* function, int line, DWORD level, const wchar_t* message,
                     std::wstring* text)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The compiler's file and function names are narrow text and are widened before the fields
    // take them.
    std::wstring fileName = Basalt::WidenSourceName(file), functionName = Basalt::WidenSourceName(function);
    // A null message goes in as empty text.
    SLogLineFields fields{{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond},
                          level,
                          settings.options,
                          product,
                          processId,
                          GetCurrentThreadId(),
                          fileName,
                          line,
                          functionName,
                          message ? message : L""};
    return CDefaultLogBuilder::BuildLine(fields, text);
}

} // namespace ETWLogging
