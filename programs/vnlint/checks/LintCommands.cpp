/*
 * Hands each section that a main-section command names to the check for that command's family, and
 * provides the field checks those checks share. VnCheckCommandSections merges the uses CVnLint
 * collected into one entry per section and command, recording whether install, uninstall or both
 * name it. CheckSection then picks the check from the command's row in VnCommandRow. Each section
 * is checked in the order the main sections first name it.
 */
#include "programs/vnlint/checks/LintCommands.h"

#include <map>
#include <utility>
#include <vector>

namespace {

void CheckSection(CVnLint& lint, const VnNamedSection& named)
{
    // Several kinds of lines share one check function; Configuration sections get none here.
    switch (VnCommandRow(named.command).checks) {
    case VnLintChecks::CabinetLines:
    case VnLintChecks::VersionCopyLines:
    case VnLintChecks::RenameCopyLines:
    case VnLintChecks::FolderDeletionLines:
    case VnLintChecks::FullFolderLines:
        VnCheckFileSection(lint, named);
        break;
    case VnLintChecks::SubScripts:
        VnCheckSubScriptSection(lint, named);
        break;
    case VnLintChecks::Services:
        VnCheckServiceSection(lint, named);
        break;
    case VnLintChecks::Programs:
        VnCheckProgramSection(lint, named);
        break;
    case VnLintChecks::Permissions:
        VnCheckPermissionSection(lint, named);
        break;
    case VnLintChecks::ObfuscatedValueLines:
    case VnLintChecks::RegistryLinkLines:
    case VnLintChecks::RegistryLinkDeletionLines:
    case VnLintChecks::RegistryDeletionLines:
        VnCheckRegistrySection(lint, named);
        break;
    case VnLintChecks::SetupSection:
        VnCheckSetupSection(lint, named);
        break;
    case VnLintChecks::Configuration:
        // Read like the configuration sections they change.
        break;
    }
}

} // namespace

void VnWarnIgnoredFields(CVnLint& lint, const VnScriptLine& line, size_t used, std::string_view format)
{
    // Values counts the fields after the key. With used 2 and four such fields, the warning says
    // the line has 4 fields and the format reads 2.
    if (lint.Values(line) > used)
        lint.Warning(line.number, "field-count",
                     "the line has " + std::to_string(lint.Values(line)) + " fields after its key; " +
                         std::string(format) + " reads " + std::to_string(used) + " and ignores the rest");
}

bool VnCheckFields(CVnLint& lint, const VnScriptLine& line, std::string_view command,
                   std::initializer_list<std::string_view> required, size_t used)
{
    bool complete = true;
    size_t index = 0;
    for (std::string_view what : required) {
        // Every required position is tested and each missing one is reported, not just the first;
        // index 0 is the key.
        if (!lint.Has(line, index)) {
            lint.Error(line.number, "field-count",
                       "a " + std::string(command) + " line needs " + std::string(what) +
                           (index == 0 ? " as its key" : " in field " + std::to_string(index)) +
                           ": the engine fails the line and the section stops here");
            complete = false;
        }
        ++index;
    }
    // Extra fields are warned about even when a required one is missing.
    VnWarnIgnoredFields(lint, line, used, command);
    return complete;
}

void VnCheckCommandSections(CVnLint& lint)
{
    // Each section once per command that names it, in the order the main sections first name it.
    std::vector<VnNamedSection> named;
    // Keyed by section and command: two commands naming one section check it twice, and one
    // command naming it twice checks it once.
    std::map<std::pair<const VnScriptSection*, VnCommand>, size_t> found;
    for (const VnCommandUse& use : lint.CommandUses()) {
        // A use with no section gives nothing to check here.
        if (!use.section)
            continue;
        auto [at, added] = found.try_emplace({use.section, use.command->command}, named.size());
        if (added)
            named.push_back({*use.section, use.command->command, false, false});
        // The flags are ORed over all uses, so a section that both an install and an uninstall
        // main section name has both set.
        named[at->second].installs = named[at->second].installs || !use.uninstall;
        named[at->second].uninstalls = named[at->second].uninstalls || use.uninstall;
    }
    for (const VnNamedSection& section : named)
        CheckSection(lint, section);
}
