// What the file's text itself does: lines continued by a final '\', and characters the engine's code page
// does not have.
#include "programs/vnlint/checks/LintContext.h"

#include "inf/script/ScriptText.h"

#include <algorithm>

namespace {

bool LosesCharacters(std::u16string_view text)
{
    return std::any_of(text.begin(), text.end(), VnLacksCp1252);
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
    bool loses = line.key && LosesCharacters(*line.key);
    for (const std::u16string& field : line.fields)
        loses = loses || LosesCharacters(field);
    if (loses)
        lint.Warning(line.number, "encoding",
                     "the line holds characters code page 1252 lacks: the engine reads each of them as '?'");
}

} // namespace

void VnCheckText(CVnLint& lint)
{
    for (const VnScriptSection& section : lint.Script().Sections()) {
        if (LosesCharacters(section.name))
            lint.Warning(section.headers.front(), "encoding",
                         "the section name holds characters code page 1252 lacks: the engine cannot name it");
        for (const VnScriptLine& line : section.lines)
            CheckLine(lint, line);
    }
}
