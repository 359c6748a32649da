// What the file's text itself does: lines continued by a final '\', characters the engine's code page
// does not have, and text saved as UTF-8, which SetupAPI reads as code page 1252.
#include "programs/vnlint/checks/LintContext.h"

#include "inf/script/ScriptText.h"

#include <algorithm>

namespace {

constexpr const char* kHowToSave = "save it as UTF-16 LE with its byte-order mark (or as code page 1252)";

bool AboveAscii(char16_t c)
{
    return c >= 0x80;
}

// The word around a character: up to blanks and path separators.
std::u16string_view WordAt(std::u16string_view text, size_t at)
{
    auto separates = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\\' || c == u'/'; };
    size_t start = at;
    size_t end = at;
    while (start > 0 && !separates(text[start - 1]))
        --start;
    while (end < text.size() && !separates(text[end]))
        ++end;
    return text.substr(start, end - start);
}

// The word of the line's first character the test picks, key first; none when no field has one.
std::optional<std::u16string_view> FirstWord(const VnScriptLine& line, bool (*picks)(char16_t))
{
    auto in = [picks](std::u16string_view text) -> std::optional<std::u16string_view> {
        const auto found = std::find_if(text.begin(), text.end(), picks);
        return found == text.end() ? std::nullopt : std::optional(WordAt(text, found - text.begin()));
    };
    std::optional<std::u16string_view> word = line.key ? in(*line.key) : std::nullopt;
    for (size_t i = 0; !word && i < line.fields.size(); ++i)
        word = in(line.fields[i]);
    return word;
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// What an author writes as a line: text from the first column or with '=' outside quotes, not a
// comment. An indented part of a list is a continuation meant as one.
bool StandsAlone(std::u16string_view text)
{
    const size_t first = std::find_if_not(text.begin(), text.end(), IsBlank) - text.begin();
    if (first == text.size() || text[first] == u';')
        return false;
    bool quoted = false;
    for (char16_t c : text.substr(first)) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u';')
            break;
        else if (!quoted && c == u'=')
            return true;
    }
    return first == 0;
}

void CheckContinued(CVnLint& lint, unsigned continued)
{
    const std::u16string_view next = lint.FileLine(continued + 1);
    if (StandsAlone(next))
        lint.Error(continued, "continuation",
                   "the line ends in '\\', so SetupAPI joins line " + std::to_string(continued + 1) + " ('" +
                       VnShown(next) +
                       "') to it: that line is lost as a line of its own (write the folder without its final "
                       "'\\')");
    else
        lint.Warning(continued, "continuation",
                     "the line ends in '\\', so SetupAPI joins the next line to it (a folder written with a "
                     "final '\\' swallows the line after it)");
}

void CheckLine(CVnLint& lint, const VnScriptLine& line)
{
    for (unsigned continued : line.continued)
        CheckContinued(lint, continued);
    if (std::optional<std::u16string_view> word = FirstWord(line, VnLacksCp1252))
        lint.Warning(line.number, "encoding",
                     "the engine reads '" + VnUtf16ToUtf8(*word) + "' as '" + VnShown(*word) +
                         "': code page 1252 lacks some of its characters");
}

// SetupAPI reads a UTF-8 file's bytes as code page 1252: the first word it garbles shows how.
void CheckUtf8(CVnLint& lint, const VnScriptReading& reading)
{
    if (!reading.utf8 && !reading.utf8Mark)
        return;
    unsigned at = 1;
    std::string garbled;
    for (const VnScriptSection& section : lint.Script().Sections())
        for (const VnScriptLine& line : section.lines) {
            std::optional<std::u16string_view> word = FirstWord(line, AboveAscii);
            if (!word || (garbled.size() && at <= line.number))
                continue;
            const std::string bytes = VnToCp1252(*word);
            at = line.number;
            garbled = "the engine reads '" + bytes + "' as '" + VnCp1252ToUtf8(bytes) + "'";
        }
    if (reading.utf8Mark)
        lint.Warning(at, "encoding",
                     "the file is UTF-8 with a byte-order mark, which Windows' SetupAPI reads as code page "
                     "1252 text before the first section (it opens the file only because it has a "
                     "[Strings] section)" +
                         (garbled.empty() ? std::string() : ": " + garbled) + "; " + kHowToSave);
    // Characters above 127 in comments alone reach nothing.
    else if (!garbled.empty())
        lint.Warning(at, "encoding",
                     "the file is UTF-8, which SetupAPI reads as code page 1252: " + garbled + "; " +
                         kHowToSave);
}

} // namespace

void VnCheckText(CVnLint& lint)
{
    CheckUtf8(lint, lint.Reading());
    for (const VnScriptSection& section : lint.Script().Sections()) {
        if (std::any_of(section.name.begin(), section.name.end(), VnLacksCp1252))
            lint.Warning(section.headers.front(), "encoding",
                         "the section name holds characters code page 1252 lacks: the engine cannot name it");
        for (const VnScriptLine& line : section.lines)
            CheckLine(lint, line);
    }
}
