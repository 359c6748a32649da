#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Lines of the framework's log files. Free of <windows.h>.
namespace ETWLogging {

struct SLogTime
{
    uint16_t year, month, day, hour, minute, second; // hour 0 to 23
};

// One report and what the sink adds to it. Texts that are empty leave their field out.
struct SLogLineFields
{
    SLogTime time;
    uint32_t level;
    uint32_t options; // the kOption bits of LogConfig.h
    std::wstring_view product;
    uint32_t processId, threadId;
    std::wstring_view file; // folders are dropped
    int line;
    std::wstring_view function;
    std::wstring_view message;
};

class CDefaultLogBuilder
{
public:
    // "Normal", "Warning", "Information", "Error", "Critical", "Information" for 1 to 6; null otherwise.
    static const wchar_t* LevelName(uint32_t level);
    // "MM/DD/YYYY hh:mm:ss AM$ -- (Level)$", the fields the options ask for, each "[...]$" after a
    // blank, a blank and the message, and "\r\n" unless the message ends with a line feed. False for
    // a level without a name.
    static bool BuildLine(const SLogLineFields& fields, std::wstring* line);
};

} // namespace ETWLogging
