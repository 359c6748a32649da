#include "inf/script/Script.h"

#include "inf/script/ScriptText.h"

const VnScriptSection* CVnScript::Find(std::u16string_view name) const
{
    auto found = m_byName.find(VnFolded(name));
    return found == m_byName.end() ? nullptr : &m_sections[found->second];
}

const VnScriptSection* CVnScript::Find(std::string_view asciiName) const
{
    return Find(std::u16string(asciiName.begin(), asciiName.end()));
}

VnScriptSection& CVnScript::AddSection(std::u16string_view name, unsigned line)
{
    auto [found, added] = m_byName.try_emplace(VnFolded(name), m_sections.size());
    if (added)
        m_sections.push_back({std::u16string(name), {}, {}});
    VnScriptSection& section = m_sections[found->second];
    section.headers.push_back(line);
    return section;
}

void CVnScript::IndexStrings()
{
    m_strings.clear();
    m_stringsSection = Find("Strings");
    if (!m_stringsSection)
        return;
    const std::vector<VnScriptLine>& lines = m_stringsSection->lines;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].key)
            m_strings.try_emplace(VnFolded(*lines[i].key), i);
}

const std::u16string* CVnScript::StringValue(std::u16string_view key) const
{
    auto found = m_strings.find(VnFolded(key));
    if (found == m_strings.end())
        return nullptr;
    const VnScriptLine& line = m_stringsSection->lines[found->second];
    return line.fields.empty() ? nullptr : &line.fields.front();
}

std::vector<std::u16string> CVnScript::Unresolved(std::u16string_view text) const
{
    std::vector<std::u16string> references;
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

std::u16string CVnScript::Substitute(std::u16string_view text) const
{
    std::u16string out;
    size_t start = 0;
    bool inside = false;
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
        if (name.empty())
            out.push_back(u'%');
        else if (value)
            out.append(*value);
        else
            out.append(text.substr(start, at - start + 1));
        start = at + 1;
    }
    if (start < text.size() && out.size() < kVnInfStringChars)
        out.append(text.substr(start));
    if (out.size() > kVnInfStringChars)
        out.resize(kVnInfStringChars);
    return out;
}

std::optional<std::u16string> CVnScript::WideField(const VnScriptLine& line, size_t index) const
{
    const std::u16string* raw = nullptr;
    if (index == 0)
        raw = line.key ? &*line.key : nullptr;
    else if (index <= line.fields.size())
        raw = &line.fields[index - 1];
    if (!raw)
        return std::nullopt;
    return Substitute(*raw);
}

std::optional<std::string> CVnScript::Field(const VnScriptLine& line, size_t index) const
{
    std::optional<std::u16string> wide = WideField(line, index);
    if (!wide)
        return std::nullopt;
    return VnToCp1252(*wide);
}
