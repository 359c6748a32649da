/*
 * Builds and reads back the failure line: FormatFailureLine joins prefix, script, section and line
 * number, and ParseFailureLine undoes that after trimming, setting the uninstall flag from which
 * prefix it finds.
 */
#include "log/FailureLine.h"

#include <charconv>

std::string FormatFailureLine(const char* prefix, const std::string& script, const std::string& section,
                              long line)
{
    return prefix + script + "[" + section + "-" + std::to_string(line) + "]";
}

namespace {

std::string_view Trimmed(std::string_view text)
{
    // Leading blanks are only spaces and tabs, while trailing ones also include CR and LF, so a
    // line read with its ending still parses.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

// A section name may hold '[' and '-': the script ends at the last '[' whose rest is "<section>-<n>]".
std::optional<VnFailureLine> ParseFailureLine(std::string_view text)
{
    text = Trimmed(text);
    VnFailureLine failure;
    if (StartsWith(text, kUninstallFailedPrefix)) {
        failure.uninstall = true;
        text.remove_prefix(sizeof(kUninstallFailedPrefix) - 1);
    } else if (StartsWith(text, kInstallFailedPrefix)) {
        text.remove_prefix(sizeof(kInstallFailedPrefix) - 1);
    } else {
        return std::nullopt;
    }
    // Four characters is the shortest tail, "[-0]", which parses to an empty script and an empty
    // section.
    if (text.size() < 4 || text.back() != ']')
        return std::nullopt;
    text.remove_suffix(1);
    const size_t dash = text.rfind('-');
    // Searching back from the dash puts the section between the last '[' before it and the dash.
    // The number after the last '-' carries no sign, so a parsed line is never negative.
    const size_t open = text.rfind('[', dash);
    if (dash == std::string_view::npos || open == std::string_view::npos)
        return std::nullopt;
    std::string_view number = text.substr(dash + 1);
    const char* end = number.data() + number.size();
    auto [stop, error] = std::from_chars(number.data(), end, failure.line);
    // Rejects a trailing "-" with no digits, a number beyond the range of long, and any character
    // after the digits.
    if (error != std::errc() || stop != end || number.empty())
        return std::nullopt;
    failure.script = std::string(text.substr(0, open));
    failure.section = std::string(text.substr(open + 1, dash - open - 1));
    return failure;
}
