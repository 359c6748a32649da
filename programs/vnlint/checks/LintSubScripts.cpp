// "runinf", "runinf2" and "runinfasync": nested scripts, named by a key (installing) and a destination
// (installing with "runinf2" and "runinfasync"; the script's own path when uninstalling).
#include "programs/vnlint/checks/LintCommands.h"

#include "inf/script/ScriptText.h"

namespace {

void CheckInstalling(CVnLint& lint, const VnScriptLine& line, VnCommand command, const std::string& key,
                     const std::string& destination)
{
    // A plain runinf ignores the destination; for the other commands, a destination equal to the
    // key (compared exactly) means the same, as in "a.inf=a.inf".
    const bool inWorkingFolder = command == VnCommand::RunInf || destination == key;
    if (inWorkingFolder) {
        // In the working-folder case a full path is an error; a relative name goes to CheckBeside
        // as the nested script.
        if (lint.IsFullPath(key))
            lint.Error(line.number, "path",
                       "'" + VnShown(key) +
                           "' is a full path, but installing, the engine runs the script of that "
                           "name in its working folder");
        else
            lint.CheckBeside(line.number, key, "nested script");
        return;
    }
    // A full destination, or an empty one with a full-path key, passes. A relative destination
    // shows the joined path the engine would run, and an empty destination with a relative key
    // suggests writing key=key.
    if (!destination.empty() && !lint.IsFullPath(destination))
        lint.Error(line.number, "path",
                   "destination '" + VnShown(destination) +
                       "' is no full path: installing, the engine runs " + VnShown(destination) + "\\" +
                       VnShown(key));
    else if (destination.empty() && !lint.IsFullPath(key))
        lint.Error(line.number, "path",
                   "without a destination the engine runs '" + VnShown(key) +
                       "' from its current folder, not from the working folder (write " + VnShown(key) + "=" +
                       VnShown(key) + ")");
}

} // namespace

void VnCheckSubScriptSection(CVnLint& lint, const VnNamedSection& named)
{
    // Only used in messages; any command other than the two runinf forms is named "runinfasync".
    const char* name = named.command == VnCommand::RunInf    ? "runinf"
                       : named.command == VnCommand::RunInf2 ? "runinf2"
                                                             : "runinfasync";
    for (const VnScriptLine& line : named.section.lines) {
        const std::string key = lint.Text(line, 0);
        const std::string destination = lint.Text(line, 1);
        // A missing field fails the line: what the engine would do with it is moot.
        if (named.command == VnCommand::RunInfAsync)
            VnWarnIgnoredFields(lint, line, 1, name);
        else if (!VnCheckFields(lint, line, name, {"the script", "the destination"}, 1))
            continue;
        // Lines with an empty key get no path checks.
        if (key.empty())
            continue;
        if (named.installs)
            CheckInstalling(lint, line, named.command, key, destination);
        // This is independent of the install check, so a section that both installs and uninstalls
        // gets both checks.
        if (named.uninstalls && !lint.IsFullPath(destination))
            lint.Error(line.number, "path",
                       "uninstalling, the engine runs the script at the destination, and '" +
                           VnShown(destination) + "' is no full path");
    }
}
