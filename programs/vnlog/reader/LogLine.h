#pragma once
// One line of the engine's logs, taken apart: the installer log's "03/07/2024 02:05:09 PM [setup.inf,
// {appid}] -- (Error) text" and the framework's "03/07/2024 02:05:09 PM$ -- (Error)$ [PID:  812 TID:
// 4410]$ text". Free of <windows.h>.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class VnLevel : uint8_t
{
    Detail,      // installer detail line; framework "Normal"
    Information, // framework "Information"
    Warning,
    Error,
    Critical,
};

const char* LevelName(VnLevel level);

// Local time in seconds from 1 January of year 0 (no zone: the logs keep none).
using VnLogTime = int64_t;

std::string FormatLogTime(VnLogTime time); // "03/07/2024 02:05:09 PM"
std::string FormatIsoTime(VnLogTime time); // "2024-03-07T14:05:09"

struct VnLogLine
{
    VnLogTime time = 0;
    VnLevel level = VnLevel::Detail;
    std::string_view bracket; // "setup.inf, {appid}" without its brackets; may be empty
    std::string_view text;
};

// What the framework's options added to a line.
struct VnFrameworkFields
{
    std::string_view product;
    bool hasProcess = false;
    uint32_t processId = 0, threadId = 0;
    std::string_view source;   // "file.cpp:  123"
    std::string_view function; // "Function()"
};

// The timestamp at the start of a line ("MM/DD/YYYY hh:mm:ss AM", 22 characters or more).
std::optional<VnLogTime> ParseLogTime(std::string_view line, size_t* length);
std::optional<VnLogLine> ParseInstallerLine(std::string_view line);
std::optional<VnLogLine> ParseFrameworkLine(std::string_view line, VnFrameworkFields* fields);
