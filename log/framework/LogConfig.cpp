/*
 * Turns log.ini value text into bounded settings and picks the numbered log file a write goes to.
 * ParseConfigNumber reads decimal or 0x hex and saturates on overflow. ResolveLogSettings asks the
 * component lookup and then the common lookup for each key, and clamps each number into its range.
 * ChooseLogFile rotates through maxEntries files by size.
 */
#include "log/framework/LogConfig.h"

#include <algorithm>
#include <limits>

namespace ETWLogging {

namespace {

// -1 for a character that is not a digit or is not valid in the base, such as 'a' in base 10.
int DigitValue(wchar_t c, unsigned base)
{
    int value = -1;
    if (c >= L'0' && c <= L'9')
        value = c - L'0';
    else if (c >= L'a' && c <= L'f')
        value = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F')
        value = c - L'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// Only spaces and tabs are trimmed.
std::wstring_view Trim(std::wstring_view text)
{
    while (!text.empty() && (text.front() == L' ' || text.front() == L'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t'))
        text.remove_suffix(1);
    return text;
}

uint32_t Clamp(uint64_t value, uint32_t low, uint32_t high)
{
    return static_cast<uint32_t>(std::clamp<uint64_t>(value, low, high));
}

std::optional<uint64_t> Lookup(const ConfigLookup& component, const ConfigLookup& common, const wchar_t* key)
{
    // An empty lookup is skipped. A key whose text does not parse falls through to the common file
    // rather than straight to the default.
    for (const ConfigLookup* file : {&component, &common}) {
        if (!*file)
            continue;
        if (std::optional<std::wstring> text = (*file)(key)) {
            if (std::optional<uint64_t> value = ParseConfigNumber(*text))
                return value;
        }
    }
    return std::nullopt;
}

} // namespace

uint32_t ClampMaxSize(uint64_t value)
{
    return Clamp(value, kMinMaxSize, kMaxMaxSize);
}

uint32_t ClampMaxEntries(uint64_t value)
{
    return Clamp(value, kMinMaxEntries, kMaxMaxEntries);
}

uint32_t ClampSeverity(uint64_t value)
{
    return Clamp(value, kMinSeverity, kMaxSeverity);
}

std::optional<uint64_t> ParseConfigNumber(std::wstring_view text)
{
    text = Trim(text);
    unsigned base = 10;
    // Requiring size > 2 leaves "0x" alone as decimal text, which then fails on 'x'.
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (wchar_t c : text) {
        int digit = DigitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        // Saturates: once value * base + digit would pass 2^64 - 1, value becomes the maximum and
        // stays there for the remaining digits.
        value = value > (kMax - digit) / base ? kMax : value * base + digit;
    }
    return value;
}

SLogSettings ResolveLogSettings(const ConfigLookup& component, const ConfigLookup& common)
{
    SLogSettings settings;
    // Any nonzero number enables logging.
    if (auto value = Lookup(component, common, L"Enable"))
        settings.enable = *value != 0;
    if (auto value = Lookup(component, common, L"MaxSize"))
        settings.maxSize = ClampMaxSize(*value);
    if (auto value = Lookup(component, common, L"MaxEntries"))
        settings.maxEntries = ClampMaxEntries(*value);
    if (auto value = Lookup(component, common, L"Severity"))
        settings.severity = ClampSeverity(*value);
    // Options saturate at 32 bits; unknown bits are kept.
    if (auto value = Lookup(component, common, L"Options"))
        settings.options =
            static_cast<uint32_t>(std::min<uint64_t>(*value, std::numeric_limits<uint32_t>::max()));
    return settings;
}

SLogFileChoice ChooseLogFile(std::optional<uint64_t> storedIndex,
                             const std::function<uint64_t(uint32_t)>& sizeOf, const SLogSettings& settings)
{
    // A missing index counts as 0. For example, with maxEntries 3 and a stored index of 2 whose
    // file has reached maxSize, the result is index 0 with replace and store. An index of 3 or
    // more also restarts at 0.
    uint64_t index = storedIndex.value_or(0);
    if (index >= settings.maxEntries)
        return {0, true, true};
    auto current = static_cast<uint32_t>(index);
    if (sizeOf(current) < settings.maxSize)
        return {current, false, false};
    return {(current + 1) % settings.maxEntries, true, true};
}

} // namespace ETWLogging
