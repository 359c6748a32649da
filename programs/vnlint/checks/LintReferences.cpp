// "%name%" references that nothing replaces. SetupAPI replaces [Strings] keys and directory IDs in every
// field; the engine expands its variables and the environment in directory-ID values only. Anything else
// stays in the text as written.
#include "programs/vnlint/checks/LintContext.h"

#include "inf/script/Nearest.h"
#include "inf/script/ScriptText.h"

#include <algorithm>

namespace {

enum class VnFieldRole
{
    // SetupAPI's substitution only.
    Plain,
    // A directory-ID value: then the engine's variables and the environment.
    DirectoryId,
    // Text the engine hands on (a program's arguments) or a variable's own name.
    Unchecked,
};

// "%...%" pairs of text, left to right.
std::vector<std::string> References(std::string_view text)
{
    std::vector<std::string> references;
    // The search goes on after each closing '%', so "%a%b%" yields only "%a%". "%%" is skipped
    // because it encloses nothing.
    for (size_t open = text.find('%'); open != std::string_view::npos;) {
        const size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos)
            break;
        if (close > open + 1)
            references.emplace_back(text.substr(open, close - open + 1));
        open = text.find('%', close + 1);
    }
    return references;
}

// "%key%" of the [Strings] key a mistyped reference most likely meant.
std::optional<std::string> NearestString(const CVnLint& lint, const std::string& reference)
{
    // Without a [Strings] section there is nothing to suggest.
    const VnScriptSection* strings = lint.Script().Find("Strings");
    if (!strings)
        return std::nullopt;
    std::vector<std::string> keys;
    for (const VnScriptLine& line : strings->lines)
        if (line.key)
            keys.push_back(VnShown(*line.key));
    std::optional<std::string> nearest =
        VnNearestName(VnShown(reference.substr(1, reference.size() - 2)), keys);
    return nearest ? std::optional<std::string>("%" + *nearest + "%") : std::nullopt;
}

void CheckReference(CVnLint& lint, unsigned line, const std::string& reference, VnFieldRole role)
{
    // A numeric reference is judged as a directory ID whatever the field's role.
    if (std::optional<std::int64_t> id = CVnLint::DirectoryIdOf(reference)) {
        if (!lint.SetsDirectoryId(*id))
            lint.Warning(line, "undefined-variable",
                         reference +
                             " is a directory ID that neither the script nor the engine sets: it stays "
                             "as written");
        return;
    }
    // Only directory-ID values reach the engine's variables and the environment.
    if (role == VnFieldRole::DirectoryId) {
        if (!lint.DefinesVariable(reference))
            lint.Warning(
                line, "undefined-variable",
                VnShown(reference) +
                    " is neither a variable of the script nor an environment variable the engine has: it "
                    "stays as written");
        return;
    }
    lint.Warning(line, "undefined-variable",
                 VnShown(reference) +
                     " is no [Strings] key, so it stays as written: only directory-ID values (DirIDs, "
                     "updatedirids) expand variables",
                 NearestString(lint, reference));
}

std::vector<const VnScriptSection*> SectionsNamed(const CVnLint& lint, VnCommand command, const char* fixed)
{
    // The sections named with the command, plus the one with the fixed name when the script has
    // it.
    std::vector<const VnScriptSection*> sections = lint.SectionsOf(command);
    if (const VnScriptSection* section = lint.Script().Find(fixed))
        sections.push_back(section);
    return sections;
}

bool Contains(const std::vector<const VnScriptSection*>& sections, const VnScriptSection* section)
{
    return std::find(sections.begin(), sections.end(), section) != sections.end();
}

} // namespace

void VnCheckReferences(CVnLint& lint)
{
    const std::vector<const VnScriptSection*> dirIds = SectionsNamed(lint, VnCommand::UpdateDirIds, "DirIDs");
    std::vector<const VnScriptSection*> variables = SectionsNamed(lint, VnCommand::UpdateEnvVars, "env-var");
    if (const VnScriptSection* section = lint.Script().Find("env-var64"))
        variables.push_back(section);
    const std::vector<const VnScriptSection*> programs = lint.SectionsOf(VnCommand::Exe);
    for (const VnScriptSection& section : lint.Script().Sections()) {
        if (CVnScript::IsStrings(section))
            continue;
        for (const VnScriptLine& line : section.lines) {
            // Index 0 is the key and index i is fields[i - 1], so the loop runs up to
            // fields.size() inclusive.
            for (size_t index = 0; index <= line.fields.size(); ++index) {
                VnFieldRole role = VnFieldRole::Plain;
                if (index == 1 && Contains(dirIds, &section))
                    role = VnFieldRole::DirectoryId;
                else if ((index == 0 && Contains(variables, &section)) ||
                         (index == 1 && Contains(programs, &section)))
                    role = VnFieldRole::Unchecked;
                const std::u16string* raw =
                    index == 0 ? (line.key ? &*line.key : nullptr) : &line.fields[index - 1];
                // A line of one field without '=' also has that field as its key. Skipping index 1
                // keeps its references from being reported twice.
                if (!raw || role == VnFieldRole::Unchecked ||
                    (index == 1 && line.keyless && line.fields.size() == 1))
                    continue;
                std::vector<std::string> references;
                // A directory-ID value is scanned after SetupAPI's substitution, for every "%...%"
                // pair left in it. Other fields report only what Unresolved finds in the raw text.
                if (role == VnFieldRole::DirectoryId)
                    references = References(lint.Text(line, index));
                else
                    for (const std::u16string& reference : lint.Script().Unresolved(*raw))
                        references.push_back(VnToCp1252(reference));
                for (const std::string& reference : references)
                    CheckReference(lint, line.number, reference, role);
            }
        }
    }
}
