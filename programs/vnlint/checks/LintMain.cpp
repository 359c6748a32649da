// The main sections: each line names a section and a command; which sections each system runs.
#include "programs/vnlint/checks/LintContext.h"

#include "inf/script/MainSections.h"
#include "inf/script/Nearest.h"
#include "inf/script/ScriptText.h"

#include <algorithm>

namespace {

// The names of all known commands, used as candidates for the "did you mean" of an unknown
// command.
std::vector<std::string> CommandNames()
{
    std::vector<std::string> names;
    for (const VnCommandInfo& info : VnCommands())
        names.emplace_back(info.name);
    return names;
}

void CheckMainLine(CVnLint& lint, const VnScriptLine& line, bool uninstall)
{
    const std::string section = lint.Text(line, 0);
    const std::string command = lint.Text(line, 1);
    // A line of one field without '=' has no value after its key. The engine takes that one field
    // as both section and command.
    if (line.keyless && line.fields.size() == 1) {
        lint.Error(line.number, "no-command",
                   "'" + VnShown(section) +
                       "' has no command (write section=command): the engine reads it as "
                       "both section and command");
        return;
    }
    // Either field may be empty here; the engine treats an empty field as missing.
    if (section.empty() || command.empty()) {
        lint.Error(line.number, "no-command",
                   "the line names no section and command (write section=command): the engine fails it and "
                   "the main section stops here");
        return;
    }
    const VnCommandInfo* known = VnFindCommand(command);
    if (!known) {
        lint.Error(line.number, "unknown-command",
                   "unknown command '" + VnShown(command) + "': the engine skips the line and goes on",
                   VnNearestName(command, CommandNames()));
        return;
    }
    // The section is looked up by the field as the file holds it, not by its code page 1252 text.
    // The field is known to exist because the section text is not empty.
    const VnScriptSection* named = lint.Script().Find(*lint.Script().WideField(line, 0));
    if (!named)
        lint.Error(line.number, "missing-section",
                   "section [" + VnShown(section) + "] does not exist: '" + known->name + "' does nothing",
                   VnNearestSection(lint, section));
    else if (named->lines.empty())
        lint.Warning(line.number, "empty-section",
                     "section [" + VnShown(section) + "] is empty: '" + known->name + "' does nothing");
    // For a keyed line, fields holds the command and whatever follows it, so more than one field
    // means extra fields.
    if (line.fields.size() > 1)
        lint.Warning(line.number, "field-count", "the fields after the command are ignored");
    // On uninstall, CopyFullFolder first deletes the destination folders and then finds nothing to
    // move.
    if (uninstall && known->command == VnCommand::CopyFullFolder)
        lint.Error(line.number, "uninstall",
                   "CopyFullFolder in an uninstall section deletes each <destination>\\<folder> and then "
                   "finds no folder to move (the uninstallation's working folder holds only the script): the "
                   "line fails and the uninstallation with it; remove the folders with delfolders instead");
    if (uninstall && known->command == VnCommand::ExtractCab)
        lint.Warning(line.number, "uninstall",
                     "extractcab does nothing when uninstalling: the cabinets are not unpacked again");
}

// "<base>_<suffix>" for every suffix of the target table, once each.
std::vector<std::string> MainSectionNames(std::u16string_view base)
{
    // Several targets can share a suffix, so each name is added once, for example "Install_NT".
    std::vector<std::string> names;
    for (const VnSectionTarget& target : VnSectionTargets())
        for (const char* suffix : target.suffixes) {
            std::string name = VnShown(base) + "_" + suffix;
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
        }
    return names;
}

// A section named like a main section whose suffix no system looks for is never run.
void CheckUnusedMainName(CVnLint& lint, const VnScriptSection& section)
{
    // Reached only for sections VnMainSectionBase did not accept. "Install" alone, or "Install_"
    // with a suffix no target has, is reported at the section's first header. The prefix is
    // compared case-folded and includes the underscore, so "Installer" does not match.
    for (std::u16string_view base : {u"Install", u"Uninstall"}) {
        const bool bare = VnSameFolded(section.name, base);
        const bool prefixed =
            section.name.size() > base.size() &&
            VnSameFolded(section.name.substr(0, base.size() + 1), std::u16string(base) + u"_");
        if (bare || prefixed)
            lint.Warning(section.headers.front(), "unused-main-section",
                         "[" + VnShown(section.name) +
                             "] is no main section of any system: the engine looks for " + VnShown(base) +
                             "_ and a suffix such as NT, Windows10 or Windows10_x64 (see vnlint --targets)",
                         VnNearestName(VnShown(section.name), MainSectionNames(base)));
    }
}

} // namespace

void VnCheckMainSections(CVnLint& lint)
{
    for (const VnScriptSection& section : lint.Script().Sections()) {
        // The base tells whether the section is a main section and which one. Lines of Uninstall
        // sections get the uninstall-only checks.
        const VnMainBase base = VnMainSectionBase(section.name);
        if (base == VnMainBase::None) {
            CheckUnusedMainName(lint, section);
            continue;
        }
        for (const VnScriptLine& line : section.lines)
            CheckMainLine(lint, line, base == VnMainBase::Uninstall);
    }
}
