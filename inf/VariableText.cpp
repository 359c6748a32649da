/*
 * Parses the text of script variable lines and replaces variable names in a text. VariableKindOf
 * picks the form of a definition. ParseRegistryVariable, or EnvironmentNameOf with DefaultValueOf,
 * then takes it apart, searching an ASCII-lowered copy and cutting the original at the same
 * offsets. ReplaceVariables applies each name–value pair through ReplaceAll under one limit from
 * ReplacementBound, so a value that brings in names of later pairs cannot make the text grow
 * without end.
 */
#include "inf/VariableText.h"

namespace {

constexpr std::string_view kRegistryMarker = "$reg$";
constexpr std::string_view kDefaultMarker = "$default$";
constexpr std::string_view kKeyMarker = "key=";
constexpr std::string_view kNameMarker = "name=";
constexpr std::string_view kScrambledNameMarker = "ofsname=";

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return LowerAscii(a) == LowerAscii(b);
}

constexpr size_t kLongestPath = 32767;
// What the replacement adds to the bound of its text.
constexpr size_t kReplacementSlack = 50;

// Every occurrence of name replaced, or none when the result would pass limit.
std::optional<std::string> ReplaceAll(std::string_view text, std::string_view name, std::string_view value,
                                      size_t limit)
{
    size_t length = text.size();
    // Matches are counted without overlap, resuming after each one as the building loop below
    // does, so this length is the exact size of the result. It cannot wrap below zero, because
    // each match lies inside text. Example: "a%X%b" with %X% → "yy" gives 5 - 3 + 2 = 4.
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + name.size())) {
        length = length - name.size() + value.size();
        if (length > limit)
            return std::nullopt;
    }
    std::string result;
    result.reserve(length);
    size_t from = 0;
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, from)) {
        result.append(text.substr(from, at - from));
        result.append(value);
        from = at + name.size();
    }
    result.append(text.substr(from));
    return result;
}

} // namespace

std::string LowerAscii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

VnVariableKind VariableKindOf(std::string_view definition)
{
    std::string lowered = LowerAscii(definition);
    if (lowered.find(kRegistryMarker) != std::string::npos)
        return VnVariableKind::Registry;
    if (lowered.find(kDefaultMarker) != std::string::npos)
        return VnVariableKind::Default;
    return VnVariableKind::Unknown;
}

bool ParseRegistryVariable(std::string_view definition, VnRegistryVariable* variable, const char** missing)
{
    std::string lowered = LowerAscii(definition);
    size_t key = lowered.find(kKeyMarker);
    if (key == std::string::npos) {
        *missing = "key=";
        return false;
    }
    size_t subkeyStart = key + kKeyMarker.size();
    size_t colon = lowered.find(':', subkeyStart);
    if (colon == std::string::npos) {
        *missing = ":";
        return false;
    }
    // "ofsname=" is sought first because "name=" also matches inside it and would leave scrambled
    // false. Both are sought only after the colon, so a marker inside the subkey is not taken.
    size_t name = lowered.find(kScrambledNameMarker, colon + 1);
    size_t nameLength = kScrambledNameMarker.size();
    variable->scrambled = name != std::string::npos;
    if (!variable->scrambled) {
        name = lowered.find(kNameMarker, colon + 1);
        nameLength = kNameMarker.size();
    }
    if (name == std::string::npos) {
        *missing = "name=";
        return false;
    }
    // Lowered offsets hold in definition. Example: "$reg$ key=Software\X:name=Path" gives subkey
    // "Software\X" and value name "Path", which runs from after the marker to the end.
    variable->subkey = std::string(definition.substr(subkeyStart, colon - subkeyStart));
    variable->valueName = std::string(definition.substr(name + nameLength));
    return true;
}

std::string EnvironmentNameOf(std::string_view key)
{
    std::string name;
    for (char c : key)
        if (c != '%')
            name.push_back(c);
    return name;
}

std::string DefaultValueOf(std::string_view definition)
{
    std::string value;
    size_t start = 0;
    // Each pass takes the token before the next ':' or '=', and a later "value" token overwrites
    // an earlier one. Example: "$default$:value=1033" gives "1033". The last token has no
    // separator, so the loop ends.
    while (start <= definition.size()) {
        size_t end = definition.find_first_of(":=", start);
        if (end == std::string_view::npos)
            break;
        if (EqualsNoCase(definition.substr(start, end - start), "value")) {
            size_t valueEnd = definition.find(':', end + 1);
            value = std::string(definition.substr(
                end + 1, valueEnd == std::string_view::npos ? std::string_view::npos : valueEnd - end - 1));
        }
        start = end + 1;
    }
    return value;
}

size_t ReplacementBound(std::string_view text, const std::map<std::string, std::string>& variables)
{
    size_t bound = text.size() + kReplacementSlack;
    for (const auto& [name, value] : variables)
        bound += value.size();
    return bound > kLongestPath ? bound : kLongestPath;
}

std::optional<std::string> ReplaceVariables(std::string_view text,
                                            const std::map<std::string, std::string>& variables)
{
    const size_t limit = ReplacementBound(text, variables);
    std::string result(text);
    for (const auto& [name, value] : variables) {
        // An empty name is skipped because find would match it at every offset without advancing,
        // and ReplaceAll would never end. The limit is computed once from the original text, so
        // values inserted by earlier pairs, which later pairs search, count against it.
        if (name.empty() || result.find(name) == std::string::npos)
            continue;
        std::optional<std::string> replaced = ReplaceAll(result, name, value, limit);
        if (!replaced)
            return std::nullopt;
        result = std::move(*replaced);
    }
    return result;
}
