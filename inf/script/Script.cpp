/*
 * Holds a parsed script and reads its fields as SetupAPI would. Sections live in one vector in the
 * order they first appear, with a map from folded name to index. A second map, from folded
 * [Strings] key to section and line, is rebuilt by UseLanguage; until it runs, StringValue,
 * Substitute and Field resolve no key. Field and WideField pick the raw key or field, and
 * Substitute replaces its percent references from that map or from the given directory IDs.
 */
#include "inf/script/Script.h"

#include "inf/script/ScriptText.h"

const VnScriptSection* CVnScript::Find(std::u16string_view name) const
{
    auto found = m_byName.find(VnFolded(name));
    return found == m_byName.end() ? nullptr : &m_sections[found->second];
}

const VnScriptSection* CVnScript::Find(std::string_view asciiName) const
{
    // Each byte becomes one UTF-16 unit, so only ASCII names match as intended.
    return Find(std::u16string(asciiName.begin(), asciiName.end()));
}

VnScriptSection& CVnScript::AddSection(std::u16string_view name, unsigned line)
{
    // The index offered is the one a new section would take. A name already present, in any case,
    // keeps its first section, so a repeated header adds its lines there; every header's line is
    // recorded.
    auto [found, added] = m_byName.try_emplace(VnFolded(name), m_sections.size());
    if (added)
        m_sections.push_back({std::u16string(name), {}, {}});
    VnScriptSection& section = m_sections[found->second];
    section.headers.push_back(line);
    return section;
}

namespace {

constexpr std::u16string_view kStrings = u"Strings";

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    const char16_t lower = VnFoldCase(c);
    return lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

// The language of "Strings.<hex>": four digits name a language, two a primary language. None for any
// other name.
std::optional<std::uint16_t> StringsLanguage(std::u16string_view name)
{
    if (name.size() <= kStrings.size() + 1 || !VnSameFolded(name.substr(0, kStrings.size()), kStrings) ||
        name[kStrings.size()] != u'.')
        return std::nullopt;
    const std::u16string_view digits = name.substr(kStrings.size() + 1);
    if (digits.size() != 2 && digits.size() != 4)
        return std::nullopt;
    std::uint16_t language = 0;
    for (char16_t c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        // Example: the digits "0407" build 0x0, 0x4, 0x40 and then 0x407.
        language = static_cast<std::uint16_t>(language << 4 | digit);
    }
    return language;
}

// The low ten bits of a LANGID are its primary language: 0x0407 & 0x3FF is 0x07, so [Strings.07]
// serves language 0x0407.
constexpr std::uint16_t kPrimaryLanguageMask = 0x3FF;

} // namespace

bool CVnScript::IsStrings(const VnScriptSection& section)
{
    return VnSameFolded(section.name, kStrings) || StringsLanguage(section.name).has_value();
}

std::vector<const VnScriptSection*> CVnScript::LocalizedStrings() const
{
    std::vector<const VnScriptSection*> sections;
    for (const VnScriptSection& section : m_sections)
        if (StringsLanguage(section.name))
            sections.push_back(&section);
    return sections;
}

std::optional<std::uint16_t> CVnScript::LanguageOf(const VnScriptSection& section)
{
    return StringsLanguage(section.name);
}

void CVnScript::IndexStrings(size_t section)
{
    const std::vector<VnScriptLine>& lines = m_sections[section].lines;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].key)
            m_strings.try_emplace(VnFolded(*lines[i].key), section, i);
}

// The best section first: a key it lacks comes from the next.
void CVnScript::UseLanguage(std::uint16_t language)
{
    m_strings.clear();
    std::optional<size_t> exact, primary;
    // With language 0 the search is skipped. fourDigits tells "Strings.0007" (a LANGID) from
    // "Strings.07" (a primary language), which parse to the same value.
    for (size_t i = 0; i < m_sections.size() && language; ++i) {
        const std::u16string& name = m_sections[i].name;
        const std::optional<std::uint16_t> own = StringsLanguage(name);
        const bool fourDigits = name.size() == kStrings.size() + 5;
        if (own && fourDigits && *own == language)
            exact = i;
        else if (own && !fourDigits && *own == (language & kPrimaryLanguageMask))
            primary = i;
    }
    // The indexing order sets precedence. For 0x0407, keys come from [Strings.0407] first, then
    // missing ones from [Strings.07], then from [Strings].
    for (std::optional<size_t> section : {exact, primary})
        if (section)
            IndexStrings(*section);
    auto base = m_byName.find(VnFolded(kStrings));
    if (base != m_byName.end())
        IndexStrings(base->second);
}

const std::u16string* CVnScript::StringValue(std::u16string_view key) const
{
    auto found = m_strings.find(VnFolded(key));
    if (found == m_strings.end())
        return nullptr;
    const VnScriptLine& line = m_sections[found->second.first].lines[found->second.second];
    // The value is the line's first field, returned as a pointer into the script's sections.
    return line.fields.empty() ? nullptr : &line.fields.front();
}

std::vector<std::u16string> CVnScript::Unresolved(std::u16string_view text) const
{
    std::vector<std::u16string> references;
    // Percent signs pair up from the left, so in "%a%b%c%" the references are "%a%" and "%c%",
    // never "%b%". "%%" has an empty name and is skipped, and an unpaired last '%' ends the scan.
    // Only [Strings] keys count as resolved here.
    for (size_t open = text.find(u'%'); open != std::u16string_view::npos;) {
        const size_t close = text.find(u'%', open + 1);
        if (close == std::u16string_view::npos)
            break;
        const std::u16string_view name = text.substr(open + 1, close - open - 1);
        if (!name.empty() && !StringValue(name))
            references.emplace_back(text.substr(open, close - open + 1));
        open = text.find(u'%', close + 1);
    }
    return references;
}

namespace {

// A directory ID as SetupAPI reads one between percent signs: a decimal number, blanks and a sign
// before it allowed.
std::optional<std::int64_t> DirectoryId(std::u16string_view name)
{
    size_t at = 0;
    while (at < name.size() && (name[at] == u' ' || name[at] == u'\t'))
        ++at;
    const bool negative = at < name.size() && name[at] == u'-';
    if (at < name.size() && (name[at] == u'-' || name[at] == u'+'))
        ++at;
    constexpr size_t kMostDigits = 10;
    // At most ten digits are read, which fits int64. A lone sign, blanks after the digits or any
    // non-digit give none. Example: " -10" gives -10.
    if (at == name.size() || name.size() - at > kMostDigits)
        return std::nullopt;
    std::int64_t id = 0;
    for (; at < name.size(); ++at) {
        if (name[at] < u'0' || name[at] > u'9')
            return std::nullopt;
        id = id * 10 + (name[at] - u'0');
    }
    return negative ? -id : id;
}

const std::u16string* FolderOf(std::u16string_view name, const VnDirectoryIds* ids)
{
    const std::optional<std::int64_t> id = ids ? DirectoryId(name) : std::nullopt;
    const auto found = id ? ids->find(*id) : VnDirectoryIds::const_iterator();
    return id && found != ids->end() ? &found->second : nullptr;
}

} // namespace

std::u16string CVnScript::Substitute(std::u16string_view text, const VnDirectoryIds* ids) const
{
    std::u16string out;
    size_t start = 0;
    bool inside = false;
    // Each '%' toggles inside. An opening '%' appends the literal text before it and leaves start
    // on the '%'. At a closing '%', a [Strings] value wins over a directory ID of the same name.
    for (size_t at = 0; at < text.size() && out.size() < kVnInfStringChars; ++at) {
        if (text[at] != u'%')
            continue;
        inside = !inside;
        if (inside) {
            out.append(text.substr(start, at - start));
            start = at;
            continue;
        }
        std::u16string_view name = text.substr(start + 1, at - start - 1);
        const std::u16string* value = name.empty() ? nullptr : StringValue(name);
        const std::u16string* folder = name.empty() || value ? nullptr : FolderOf(name, ids);
        start = at + 1;
        // Example with ids {10: "C:\"}: "%10%\x" appends "C:\", skips the backslash after it, then
        // appends the tail "x", giving "C:\x". An unknown "%name%" is copied as written.
        if (name.empty())
            out.push_back(u'%');
        else if (value)
            out.append(*value);
        else if (folder)
            out.append(*folder);
        else
            out.append(text.substr(at - name.size() - 1, name.size() + 2));
        // A folder that ends in '\' (a drive's root) takes the backslash after it as its own.
        if (folder && !folder->empty() && folder->back() == u'\\' && start < text.size() &&
            text[start] == u'\\')
            ++start;
    }
    // The rest includes an unpaired '%', since start still marks it. The output is then cut to
    // kVnInfStringChars.
    if (start < text.size() && out.size() < kVnInfStringChars)
        out.append(text.substr(start));
    if (out.size() > kVnInfStringChars)
        out.resize(kVnInfStringChars);
    return out;
}

std::optional<std::u16string> CVnScript::WideField(const VnScriptLine& line, size_t index,
                                                   const VnDirectoryIds* ids) const
{
    const std::u16string* raw = nullptr;
    // Field 0 of a keyless line of several fields gives none, and so does an index past the last
    // field.
    if (index == 0)
        raw = line.key ? &*line.key : nullptr;
    else if (index <= line.fields.size())
        raw = &line.fields[index - 1];
    if (!raw)
        return std::nullopt;
    return Substitute(*raw, ids);
}

std::optional<std::string> CVnScript::Field(const VnScriptLine& line, size_t index,
                                            const VnDirectoryIds* ids) const
{
    std::optional<std::u16string> wide = WideField(line, index, ids);
    if (!wide)
        return std::nullopt;
    return VnToCp1252(*wide);
}
