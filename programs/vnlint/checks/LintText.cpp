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

void CheckLine(CVnLint& lint, const VnScriptLine& line)
{
    for (unsigned continued : line.continued)
        lint.Warning(continued, "continuation",
                     "the line ends in '\\', so SetupAPI joins the next line to it (a folder written with a "
                     "final '\\' swallows the line after it)");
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
