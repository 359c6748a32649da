/*
 * Helpers that turn script text into the values a service definition needs: a clamped signed
 * 32-bit number, a dependency multi-string limited to kVnServiceDependencyBytes, and a binary path
 * quoted when required. Each works on the text alone and keeps no state.
 */
#include "inf/ops/ServiceDefinition.h"

#include <cstdint>
#include <limits>

VnScriptNumber VnReadScriptNumber(std::string_view text)
{
    VnScriptNumber number;
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = at < text.size() && text[at] == '-';
    // A leading sign is skipped after the blanks; only '-' makes the value negative.
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    size_t digits = at;
    std::int64_t magnitude = 0;
    // For a negative number the magnitude may reach 2147483648, so INT32_MIN is reachable. For
    // example "-2147483648" is exact, while "2147483648" clamps to 2147483647 with exact false.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > limit) {
            magnitude = limit;
            number.exact = false;
        }
    }
    number.value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    // No digits, or text after them, leaves exact false with whatever value was read. For example
    // "12x" gives 12 and "" gives 0.
    if (at == digits || at != text.size())
        number.exact = false;
    return number;
}

bool VnDependencyMultiString(std::string_view list, std::string& multiString)
{
    std::string built;
    while (!list.empty()) {
        // Names are split at '#' and empty names are skipped. For example "a##b" gives "a\0b\0\0",
        // and an empty list gives an empty string.
        size_t mark = list.find('#');
        std::string_view name = list.substr(0, mark);
        list = mark == std::string_view::npos ? std::string_view() : list.substr(mark + 1);
        if (name.empty())
            continue;
        // The 2 bytes reserve this name's zero and the final zero, so the finished string never
        // exceeds the limit.
        if (built.size() + name.size() + 2 > kVnServiceDependencyBytes)
            return false;
        built.append(name);
        built.push_back('\0');
    }
    if (!built.empty())
        built.push_back('\0');
    multiString = std::move(built);
    return true;
}

std::string VnServiceBinaryPath(std::string_view path, bool quote)
{
    bool quoted = path.size() >= 2 && path.front() == '"' && path.back() == '"';
    // A path already in quotes is returned as it is. An unquoted path is wrapped when asked to or
    // when it contains a space, so "C:\Program Files\x.exe" comes back in quotes.
    if (quoted || (!quote && path.find(' ') == std::string_view::npos))
        return std::string(path);
    std::string result;
    result.reserve(path.size() + 2);
    result.push_back('"');
    result.append(path);
    result.push_back('"');
    return result;
}
