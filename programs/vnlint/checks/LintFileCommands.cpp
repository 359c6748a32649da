// "extractcab", "vercopy", "rencopy", "delfolders" and "CopyFullFolder": the commands that place and
// remove files and folders outside SetupAPI's queue.
#include "programs/vnlint/checks/LintCommands.h"
#include "inf/script/ScriptText.h"

#include "inf/ops/FileOpsText.h"

#include <algorithm>

namespace {

// The longest path the file functions take, its terminating zero excluded.
constexpr size_t kMaxPathChars = 259;
// The shortest version folder name: "0,0,0,0".
constexpr size_t kShortestVersion = 7;

// A last level that reads as a file name with an extension of other than three characters: up to four
// letters and digits after the last '.', a letter among them. A version ("v6.0", "2.1") has none.
bool LooksLikeFileName(std::string_view level)
{
    // Only the part after the last dot counts. "data.json" gives "json" and passes; "v6.0" gives
    // "0" and "2.1" gives "1", which have no letter and fail. "readme." gives an empty extension,
    // which has no letter and fails. A leading dot, as in ".config", is no extension.
    const size_t dot = level.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view extension = level.substr(dot + 1);
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isAlphanumeric = [&](char c) { return isLetter(c) || (c >= '0' && c <= '9'); };
    return extension.size() <= 4 && std::all_of(extension.begin(), extension.end(), isAlphanumeric) &&
           std::any_of(extension.begin(), extension.end(), isLetter);
}

// The result of VnCheckFields is not used, so the cabinet is still looked for beside the script
// when the field check reports a problem.
void CheckCabinetLine(CVnLint& lint, const VnScriptLine& line)
{
    VnCheckFields(lint, line, "extractcab", {"the cabinet"}, 0);
    lint.CheckBeside(line.number, lint.Text(line, 0), "cabinet");
}

// Common Files, whichever directory ID names it.
bool IsInCommonFiles(std::string_view base)
{
    // Lowers ASCII letters only, so "C:\Program Files\Common Files\App" matches. The caller passes
    // the path with directory IDs substituted, so an ID that stands for Common Files is caught as
    // well.
    std::string lower(base);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower.find("\\common files") != std::string::npos;
}

void WarnSharedVersionBase(CVnLint& lint, const VnScriptLine& line, const std::string& base)
{
    // Nothing is reported for a base outside Common Files.
    if (IsInCommonFiles(base))
        lint.Warning(
            line.number, "shared-module",
            "uninstalling deletes <base>\\<stem> with every version in it, also those other products "
            "placed under " +
                VnShown(base) +
                ": share a module through a shared package ([Shared_pkg]) and remove it only "
                "with the last product");
}

void CheckVersionCopyLine(CVnLint& lint, const VnScriptLine& line, bool uninstalls)
{
    const std::string name = lint.Text(line, 0);
    const std::string base = lint.Text(line, 1);
    // Both fields are read before this check, but nothing below runs unless it passes.
    if (!VnCheckFields(lint, line, "vercopy", {"the file name", "the base folder"}, 1))
        return;
    // The stem is needed because uninstalling deletes <base>\<stem>. A name with an empty stem, or
    // one that is not a plain name of the working folder, fails here.
    if (!VnIsPlainName(name) || VnFileStem(name).empty())
        lint.Error(line.number, "path",
                   "'" + VnShown(name) +
                       "' is no plain file name with a stem: vercopy takes a file of the "
                       "working folder and deletes <base>\\<stem> whole when uninstalling");
    if (!lint.IsFullPath(base))
        lint.Error(line.number, "path", "base folder '" + VnShown(base) + "' is no full path");
    // Only sections run when uninstalling delete the versioned folder, so only they get the
    // shared-module warning.
    if (uninstalls)
        WarnSharedVersionBase(lint, line, lint.Path(line, 1));
    // This is base, stem, version and name plus three backslashes, with the shortest version of 7
    // characters. If it already exceeds the limit, every version does. Example: a substituted base
    // of 240 characters and "lib.dll" with a stem of 3 gives 240 + 3 + 7 + 7 + 3 = 260, which is
    // over 259.
    const size_t longest =
        lint.Path(line, 1).size() + VnFileStem(name).size() + kShortestVersion + name.size() + 3;
    if (longest > kMaxPathChars)
        lint.Error(line.number, "path-length",
                   "<base>\\<stem>\\<version>\\" + VnShown(name) + " is longer than " +
                       std::to_string(kMaxPathChars) + " characters even for version 0,0,0,0");
}

void CheckRenCopyLine(CVnLint& lint, const VnScriptLine& line)
{
    const std::string name = lint.Text(line, 0);
    const std::string destination = lint.Text(line, 1);
    if (!VnCheckFields(lint, line, "rencopy", {"the file name", "the destination"}, 1))
        return;
    if (!VnIsPlainName(name))
        lint.Error(line.number, "path", "'" + VnShown(name) + "' is no file name of the working folder");
    if (!lint.IsFullPath(destination))
        lint.Error(line.number, "path", "destination '" + VnShown(destination) + "' is no full path");
    // In file form the destination already names the target file. Otherwise the file keeps its
    // name inside the destination folder.
    const bool fileForm = VnIsTargetFileForm(destination);
    const std::string path = lint.Path(line, 1);
    const std::string target = fileForm ? path : path + "\\" + name;
    // Measured on the substituted path, the one the file functions receive.
    if (target.size() > kMaxPathChars)
        lint.Error(line.number, "path-length",
                   "target " + VnShown(target) + " is longer than " + std::to_string(kMaxPathChars) +
                       " characters");
    // The last level is taken from the destination as written, so a directory ID does not hide it.
    const std::string last = VnLastLevel(destination);
    // Only in folder form: "...\config.json" then becomes the folder "config.json" that holds the
    // file.
    if (!fileForm && LooksLikeFileName(last))
        lint.Warning(
            line.number, "rencopy-target",
            "destination ends in '" + VnShown(last) +
                "', which has no three-character extension: it is read as a folder and the file goes "
                "to " +
                VnShown(destination) + "\\" + VnShown(name));
}

void CheckDelFoldersLine(CVnLint& lint, const VnScriptLine& line)
{
    const std::string folder = lint.Text(line, 0);
    const std::string parents = lint.Text(line, 1);
    if (!VnCheckFields(lint, line, "delfolders",
                       {"the folder", "1 (also the empty parents) or 0 (the folder only)"}, 1))
        return;
    if (!lint.IsFullPath(folder))
        lint.Error(line.number, "path", "folder '" + VnShown(folder) + "' is no full path");
    // Anything other than exactly "0" or "1" is reported. The message follows the first character:
    // "10" is reported as asking for the parents too, and "yes" as asking them to stay.
    if (parents != "0" && parents != "1")
        lint.Warning(line.number, "flag",
                     "'" + VnShown(parents) + "' asks for the parents " +
                         (parents.front() == '1' ? "too (only its first character counts)" : "to stay") +
                         ": write 1 or 0");
}

void CheckFullFolderLine(CVnLint& lint, const VnScriptLine& line)
{
    const std::string folder = lint.Text(line, 0);
    const std::string parent = lint.Text(line, 1);
    if (!VnCheckFields(lint, line, "CopyFullFolder", {"the folder", "the directory ID of the destination"},
                       1))
        return;
    if (!VnIsPlainName(folder))
        lint.Error(line.number, "path", "'" + VnShown(folder) + "' is no folder name of the working folder");
    std::uint32_t id = 0;
    // VnParseDirectoryId takes decimal digits only. For "0x7D2" the message adds "write 2002".
    if (!VnParseDirectoryId(parent, &id))
        lint.Error(line.number, "number",
                   "'" + VnShown(parent) + "' is no directory ID (decimal digits only): the line fails (" +
                       VnWriteDecimal(parent) + ")");
    else if (!lint.SetsDirectoryId(id))
        lint.Error(
            line.number, "dirid",
            "directory ID " + std::to_string(id) +
                " is set neither by the script (DirIDs, updatedirids) nor by the engine: the line fails");
}

} // namespace

void VnCheckFileSection(CVnLint& lint, const VnNamedSection& named)
{
    // The check family is looked up once per section, and the switch then runs for each line.
    const VnLintChecks checks = VnCommandRow(named.command).checks;
    for (const VnScriptLine& line : named.section.lines) {
        switch (checks) {
        case VnLintChecks::CabinetLines:
            // Cabinets are only unpacked when installing, so lines of a section run only on
            // uninstall are left unchecked.
            if (named.installs)
                CheckCabinetLine(lint, line);
            break;
        case VnLintChecks::VersionCopyLines:
            // Checked whichever way the section runs; uninstalls only decides the Common Files
            // warning.
            CheckVersionCopyLine(lint, line, named.uninstalls);
            if (named.installs)
                lint.CheckBeside(line.number, lint.Text(line, 0), "vercopy's file",
                                 "the engine cannot read its version, fails the line and the section stops "
                                 "here");
            break;
        case VnLintChecks::RenameCopyLines:
            CheckRenCopyLine(lint, line);
            if (named.installs)
                lint.CheckBeside(line.number, lint.Text(line, 0), "rencopy's file",
                                 "its copy fails, and with it the installation (result 3)");
            break;
        case VnLintChecks::FolderDeletionLines:
            // delfolders and CopyFullFolder lines are checked whether the section installs or
            // uninstalls. For CopyFullFolder on uninstall, CheckMainLine reports the failure.
            CheckDelFoldersLine(lint, line);
            break;
        case VnLintChecks::FullFolderLines:
            CheckFullFolderLine(lint, line);
            break;
        case VnLintChecks::SubScripts:
        case VnLintChecks::Services:
        case VnLintChecks::Programs:
        case VnLintChecks::Permissions:
        case VnLintChecks::ObfuscatedValueLines:
        case VnLintChecks::RegistryLinkLines:
        case VnLintChecks::RegistryLinkDeletionLines:
        case VnLintChecks::RegistryDeletionLines:
        case VnLintChecks::SetupSection:
        case VnLintChecks::Configuration:
            // Not a file section: VnCheckCommandSections sends it to its own family.
            return;
        }
    }
}
