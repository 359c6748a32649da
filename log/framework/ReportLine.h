#pragma once
#include "log/framework/LogConfig.h"

#include <windows.h>

#include <string>

namespace ETWLogging {

// The line of one report as both sinks write it: now, on this thread, with the sink's options.
// False for a level without a name.
bool BuildReportLine(const SLogSettings& settings, const std::wstring& product, DWORD processId,
                     const char* file, const char* function, int line, DWORD level, const wchar_t* message,
                     std::wstring* text);

} // namespace ETWLogging
