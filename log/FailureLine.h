#pragma once
// The line that names where a script's run stopped, "Failed_Inf:setup.inf[Files-7]": the engine writes
// it to standard error and to the script's log, vnlog reads it back. Free of <windows.h>.
#include <optional>
#include <string>
#include <string_view>

inline constexpr char kInstallFailedPrefix[] = "Failed_Inf:";
inline constexpr char kUninstallFailedPrefix[] = "Uninstall_Failed_Inf:";

struct VnFailureLine
{
    bool uninstall = false;
    std::string script;
    std::string section;
    long line = -1; // index within the section, from 0
};

// prefix, script, "[", section, "-", line, "]".
std::string FormatFailureLine(const char* prefix, const std::string& script, const std::string& section,
                              long line);
// The failure a log text holds (blanks around it allowed); nothing when it is not one.
std::optional<VnFailureLine> ParseFailureLine(std::string_view text);
