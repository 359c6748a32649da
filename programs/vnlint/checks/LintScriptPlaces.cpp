// Scripts kept where users may write: the engine refuses to read any script (the main one, an
// uninstallation's, a nested one) from a folder that accounts other than administrators may write. A
// product that keeps the script its uninstallation reads in such a folder cannot be uninstalled: the run
// ends with 5 ("Untrusted_Script:" on standard error); a nested script fails an installation's line and
// ends an uninstallation with 3.
#include "programs/vnlint/checks/LintContext.h"

#include "inf/VariableText.h"
#include "inf/ops/FileOpsText.h"
#include "inf/script/ScriptText.h"

#include <map>
#include <set>

namespace {

constexpr std::string_view kRule = "script-where-users-write";

// A folder accounts other than administrators may write: named by a directory ID or by an environment
// variable a DirIDs value names it with (a folder below that one when `below` is given).
struct VnUserFolder
{
    std::int64_t id;
    std::string_view below;
    std::string_view variable;
    // For people: "<the folder>, where ...".
    std::string_view where;
};

constexpr std::int64_t kByVariable = 0;
constexpr std::string_view kProgramData = "ProgramData, where every user may create files and folders";
constexpr std::string_view kProfile =
    "the installing user's profile, which his programs may change without elevation";
constexpr std::string_view kTemp =
    "a temporary folder, where the user's programs (in SYSTEM's, every user) may create files";

// Where users may write. The installing user's own folders are among them: under UAC his unelevated
// programs act as the same account, and an uninstallation may run as another one (a deployment tool as
// SYSTEM) to which they are another user's. SetupAPI's shell-folder IDs are 16384 + CSIDL.
constexpr VnUserFolder kWhereUsersWrite[] = {
    // Users may create in ProgramData, and what one creates first (the product's folder) is his.
    {33100, {}, {}, kProgramData},
    // CSIDL_COMMON_APPDATA: ProgramData under SetupAPI's name.
    {16419, {}, {}, kProgramData},
    {kByVariable, {}, "PROGRAMDATA", kProgramData},
    // ProgramData since Vista; before it the All Users profile, where users write the shared documents.
    {kByVariable, {}, "ALLUSERSPROFILE", kProgramData},
    // CSIDL_COMMON_DOCUMENTS, the Public profile's documents, are there for every user to change (the
    // Public desktop beside them is administrators' alone).
    {16430, {}, {}, "the Public documents, which every user may change"},
    {kByVariable, "Documents", "PUBLIC", "the Public documents, which every user may change"},
    // Users may create files in the system's temporary folder, SYSTEM's TEMP.
    {10, "Temp", {}, "the system's temporary folder, where every user may create files"},
    // CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_PROFILE, CSIDL_PERSONAL, CSIDL_DESKTOPDIRECTORY.
    {16410, {}, {}, kProfile},
    {16412, {}, {}, kProfile},
    {16424, {}, {}, kProfile},
    {16389, {}, {}, kProfile},
    {16400, {}, {}, kProfile},
    {kByVariable, {}, "APPDATA", kProfile},
    {kByVariable, {}, "LOCALAPPDATA", kProfile},
    {kByVariable, {}, "USERPROFILE", kProfile},
    // The running account's temporary folder: an elevated user's own, or SYSTEM's.
    {kByVariable, {}, "TEMP", kTemp},
    {kByVariable, {}, "TMP", kTemp},
};

// A DirIDs value may name another ID the script sets: a few levels, and a few folders where the script
// sets an ID more than once, show where a path lies; a script that names IDs in a circle is cut short.
constexpr int kMaxIdDepth = 8;
constexpr size_t kMaxPaths = 16;

// A directory ID's folder as a judged field shows it: the stated system's folder, or the reference
// itself where SetupAPI leaves it as written (a folder of the user's profile, an ID the script sets).
std::string IdFolder(const CVnLint& lint, std::int64_t id)
{
    const auto found = lint.Options().directoryIds.find(id);
    if (found != lint.Options().directoryIds.end())
        return VnToCp1252(found->second);
    return "%" + std::to_string(id) + "%";
}

std::string FolderOf(const CVnLint& lint, const VnUserFolder& row)
{
    const std::string folder =
        row.id == kByVariable ? "%" + std::string(row.variable) + "%" : IdFolder(lint, row.id);
    return VnJoinLevel(folder, row.below);
}

// Where a path lies when users may write there: the row, and the path below its folder.
struct VnUserPlace
{
    const VnUserFolder* row;
    std::string below;
};

// The same levels under Program Files, where only administrators write; a file straight in the users'
// folder goes to the product's folder.
std::string UnderProgramFiles(const std::string& below)
{
    const size_t slash = below.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? "Varnex\\Product" : below.substr(0, slash);
    const std::string name = slash == std::string::npos ? below : below.substr(slash + 1);
    return VnJoinLevel("%33500%\\" + folder, name);
}

bool IsScriptName(std::string_view name)
{
    constexpr std::string_view kExtension = ".inf";
    return name.size() > kExtension.size() &&
           VnSameIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension);
}

bool IsNested(VnCommand command)
{
    return command == VnCommand::RunInf || command == VnCommand::RunInf2 || command == VnCommand::RunInfAsync;
}

// A file an installing line places: the kit's name for it, and where it lands.
struct VnPlacedFile
{
    unsigned line;
    std::string name;
    std::string target;
};

class CScriptPlaces
{
public:
    explicit CScriptPlaces(CVnLint& lint) : m_lint(lint)
    {
        for (const VnUserFolder& row : kWhereUsersWrite)
            m_userFolders.emplace_back(&row, FolderOf(lint, row));
    }

    void Check()
    {
        // Uninstalling first: a line both modes run is reported for the uninstallation it breaks.
        for (const bool uninstall : {true, false})
            for (const VnCommandUse* use : UsesOnce(uninstall))
                if (IsNested(use->command->command))
                    for (const VnScriptLine& line : use->section->lines)
                        CheckNested(*use, line);
        for (const VnPlacedFile& file : PlacedFiles())
            CheckPlaced(file);
    }

private:
    // The main-section lines of one mode, each section once per command.
    std::vector<const VnCommandUse*> UsesOnce(bool uninstall) const
    {
        std::vector<const VnCommandUse*> uses;
        std::set<std::pair<const VnScriptSection*, VnCommand>> seen;
        for (const VnCommandUse& use : m_lint.CommandUses())
            if (use.section && use.uninstall == uninstall &&
                seen.emplace(use.section, use.command->command).second)
                uses.push_back(&use);
        return uses;
    }

    // The paths a judged field stands for: a leading directory ID the script sets replaced by the folders
    // it gives it, level by level.
    std::vector<std::string> Resolved(const std::string& path)
    {
        std::vector<std::string> open = {path};
        std::vector<std::string> resolved;
        for (int level = 0; !open.empty(); ++level) {
            std::vector<std::string> next;
            for (std::string& candidate : open) {
                const size_t close = candidate.size() > 1 && candidate.front() == '%' ? candidate.find('%', 1)
                                                                                      : std::string::npos;
                const std::vector<std::string>* folders = close == std::string::npos || level == kMaxIdDepth
                                                              ? nullptr
                                                              : FoldersOf(candidate.substr(0, close + 1));
                if (!folders || folders->empty()) {
                    resolved.push_back(std::move(candidate));
                    continue;
                }
                for (size_t i = 0; i < folders->size() && next.size() < kMaxPaths; ++i)
                    next.push_back((*folders)[i] + candidate.substr(close + 1));
            }
            open = std::move(next);
        }
        return resolved;
    }

    // The folders the script gives the ID a "%<number>%" reference names; null for another reference.
    const std::vector<std::string>* FoldersOf(const std::string& reference)
    {
        const std::optional<std::int64_t> id = CVnLint::DirectoryIdOf(reference);
        if (!id || *id <= 0 || *id > UINT32_MAX)
            return nullptr;
        auto [found, added] = m_idFolders.try_emplace(static_cast<std::uint32_t>(*id));
        if (added)
            found->second = m_lint.DirectoryIdFolders(found->first);
        return &found->second;
    }

    std::optional<VnUserPlace> WhereUsersWrite(std::string_view path) const
    {
        for (const auto& [row, folder] : m_userFolders) {
            if (path.size() < folder.size() || !VnSameIgnoringCase(path.substr(0, folder.size()), folder))
                continue;
            if (path.size() == folder.size())
                return VnUserPlace{row, {}};
            if (path[folder.size()] == '\\')
                return VnUserPlace{row, std::string(path.substr(folder.size() + 1))};
        }
        return std::nullopt;
    }

    // Uninstalling, a nested script is read at field 1; installing, "runinf2" and "runinfasync" read
    // <field 1>\<key> unless field 1 repeats the key (the working folder's file, as "runinf" reads).
    void CheckNested(const VnCommandUse& use, const VnScriptLine& line)
    {
        const std::string key = m_lint.Text(line, 0);
        const std::string destination = m_lint.Text(line, 1);
        if (key.empty() || destination.empty())
            return;
        const bool inPlace =
            !use.uninstall && (use.command->command == VnCommand::RunInf || destination == key);
        if (inPlace)
            return;
        const std::string written = use.uninstall ? destination : destination + "\\" + key;
        const std::string path = use.uninstall ? m_lint.Path(line, 1) : m_lint.Path(line, 1) + "\\" + key;
        for (const std::string& resolved : Resolved(path)) {
            if (use.uninstall)
                m_uninstallReads.try_emplace(VnFoldedCp1252(resolved), line.number);
            const std::optional<VnUserPlace> place = WhereUsersWrite(resolved);
            if (!place || !m_reported.insert(line.number).second)
                continue;
            m_lint.Warning(line.number, kRule,
                           std::string(use.uninstall ? "uninstalling" : "installing") +
                               ", the engine reads the nested script '" + VnShown(written) + "' in " +
                               std::string(place->row->where) +
                               ": it refuses to read a script there, and " +
                               (use.uninstall ? "the uninstallation ends with 3" : "the line fails") +
                               "; keep the script "
                               "under Program Files (" +
                               VnShown(UnderProgramFiles(place->below)) + ")");
        }
    }

    void CheckPlaced(const VnPlacedFile& file)
    {
        if (!IsScriptName(file.name) && !IsScriptName(file.target))
            return;
        for (const std::string& resolved : Resolved(file.target)) {
            const std::optional<VnUserPlace> place = WhereUsersWrite(resolved);
            if (!place || !m_reported.insert(file.line).second)
                continue;
            const auto reader = m_uninstallReads.find(VnFoldedCp1252(resolved));
            const std::string outcome = reader != m_uninstallReads.end()
                                            ? "line " + std::to_string(reader->second) +
                                                  " runs it from there when uninstalling, and the uninstallation ends with 3"
                                            : "an uninstallation run from it ends with 5 (Untrusted_Script)";
            m_lint.Warning(file.line, kRule,
                           "'" + VnShown(file.name) + "' goes to " + VnShown(resolved) + ", in " +
                               std::string(place->row->where) +
                               ": the engine refuses to read a script there, so " + outcome +
                               "; place it under Program Files (" + VnShown(UnderProgramFiles(place->below)) +
                               ")");
        }
    }

    // The files installing lines place with rencopy, setup and CopyFullFolder. vercopy places none that
    // is a script: it fails on a file without a version resource.
    std::vector<VnPlacedFile> PlacedFiles()
    {
        std::vector<VnPlacedFile> files;
        for (const VnCommandUse* use : UsesOnce(false)) {
            switch (use->command->command) {
            case VnCommand::RenCopy:
                AddRenCopyFiles(*use->section, files);
                break;
            case VnCommand::Setup:
                AddSetupFiles(*use->section, files);
                break;
            case VnCommand::CopyFullFolder:
                AddFolderFiles(*use->section, files);
                break;
            default:
                break;
            }
        }
        return files;
    }

    void AddRenCopyFiles(const VnScriptSection& section, std::vector<VnPlacedFile>& files)
    {
        for (const VnScriptLine& line : section.lines) {
            const std::string name = m_lint.Text(line, 0);
            const std::string destination = m_lint.Path(line, 1);
            if (name.empty() || destination.empty())
                continue;
            files.push_back(
                {line.number, name,
                 VnIsTargetFileForm(m_lint.Text(line, 1)) ? destination : VnJoinLevel(destination, name)});
        }
    }

    // CopyFiles: "@file" to DefaultDestDir; the lines of a named section (target name, then the source
    // name when it differs) to its DestinationDirs folder, else DefaultDestDir.
    void AddSetupFiles(const VnScriptSection& section, std::vector<VnPlacedFile>& files)
    {
        for (const VnScriptLine& directive : section.lines) {
            if (!VnSameIgnoringCase(m_lint.Text(directive, 0), "CopyFiles"))
                continue;
            for (size_t i = 1; i <= m_lint.Values(directive); ++i) {
                const std::string name = m_lint.Text(directive, i);
                if (name.size() > 1 && name.front() == '@') {
                    if (std::optional<std::string> folder = DestinationOf("DefaultDestDir"))
                        files.push_back(
                            {directive.number, name.substr(1), VnJoinLevel(*folder, name.substr(1))});
                    continue;
                }
                const VnScriptSection* listed =
                    name.empty() ? nullptr : m_lint.Script().Find(*m_lint.Script().WideField(directive, i));
                std::optional<std::string> folder = DestinationOf(name);
                if (!folder)
                    folder = DestinationOf("DefaultDestDir");
                if (!listed || !folder)
                    continue;
                for (const VnScriptLine& line : listed->lines) {
                    const std::string target = m_lint.Text(line, 1);
                    const std::string source = m_lint.Has(line, 2) ? m_lint.Text(line, 2) : target;
                    if (!target.empty())
                        files.push_back({line.number, source, VnJoinLevel(*folder, target)});
                }
            }
        }
    }

    // A DestinationDirs line: a directory ID (-1: field 2 is the whole path) and a folder below it.
    std::optional<std::string> DestinationOf(std::string_view key) const
    {
        const VnScriptSection* destinations = m_lint.Script().Find("DestinationDirs");
        if (!destinations)
            return std::nullopt;
        for (const VnScriptLine& line : destinations->lines) {
            if (!VnSameIgnoringCase(m_lint.Text(line, 0), key))
                continue;
            const std::optional<std::int64_t> id = CVnLint::DirectoryIdOf("%" + m_lint.Text(line, 1) + "%");
            if (!id)
                return std::nullopt;
            return VnJoinLevel(*id == -1 ? std::string() : IdFolder(m_lint, *id), m_lint.Path(line, 2));
        }
        return std::nullopt;
    }

    // The folder moves to <folder of the ID>\<name>; what it holds is known from the cabinets that
    // unpack it.
    void AddFolderFiles(const VnScriptSection& section, std::vector<VnPlacedFile>& files)
    {
        for (const VnScriptLine& line : section.lines) {
            const std::string name = m_lint.Text(line, 0);
            std::uint32_t id = 0;
            if (name.empty() || !VnParseDirectoryId(m_lint.Text(line, 1), &id))
                continue;
            const std::string folder = VnJoinLevel(IdFolder(m_lint, id), name);
            const std::string prefix = LowerAscii(name) + "\\";
            for (const std::string& member : m_lint.CabinetMembers())
                if (member.starts_with(prefix))
                    files.push_back({line.number, VnLastLevel(member),
                                     VnJoinLevel(folder, member.substr(prefix.size()))});
        }
    }

    CVnLint& m_lint;
    // Each row with its folder on the stated system.
    std::vector<std::pair<const VnUserFolder*, std::string>> m_userFolders;
    std::map<std::uint32_t, std::vector<std::string>> m_idFolders;
    // The folded paths uninstalling lines read nested scripts at, with the first such line.
    std::map<std::string, unsigned> m_uninstallReads;
    std::set<unsigned> m_reported;
};

} // namespace

void VnCheckScriptPlaces(CVnLint& lint)
{
    CScriptPlaces(lint).Check();
}
