// "setup": a standard install section that SetupAPI carries out with the engine's queue callback. The
// engine asks for files, registry and INI entries (SPINST_FILES, _REGISTRY, _INIFILES, _INI2REG,
// _LOGCONFIG); other directives are not carried out.
#include "programs/vnlint/checks/LintCommands.h"
#include "inf/script/ScriptText.h"

#include "inf/VariableText.h"
#include "inf/script/Nearest.h"

#include <optional>
#include <unordered_map>

namespace {

// The directives whose fields name further sections.
constexpr const char* kSectionLists[] = {"CopyFiles", "DelFiles", "RenFiles",   "AddReg",         "DelReg",
                                         "BitReg",    "Ini2Reg",  "UpdateInis", "UpdateIniFields"};

bool NamesSections(const std::string& key)
{
    for (const char* name : kSectionLists)
        if (VnSameIgnoringCase(key, name))
            return true;
    return false;
}

std::vector<std::string> Directives()
{
    std::vector<std::string> names(std::begin(kSectionLists), std::end(kSectionLists));
    names.emplace_back("LogConfig");
    return names;
}

void CheckDirective(CVnLint& lint, const VnScriptLine& line)
{
    const std::string key = lint.Text(line, 0);
    if (VnSameIgnoringCase(key, "LogConfig"))
        return;
    if (!NamesSections(key)) {
        lint.Warning(
            line.number, "setup",
            "'" + VnShown(key) +
                "' is not carried out: the engine's setup installs files, registry and INI entries only",
            VnNearestName(key, Directives()));
        return;
    }
    for (size_t i = 1; i <= lint.Values(line); ++i) {
        const std::string name = lint.Text(line, i);
        if (name.empty() || (VnSameIgnoringCase(key, "CopyFiles") && name.front() == '@'))
            continue;
        if (!lint.Script().Find(*lint.Script().WideField(line, i)))
            lint.Error(line.number, "missing-section",
                       key + " names section [" + VnShown(name) +
                           "], which does not exist: SetupAPI fails the command",
                       VnNearestSection(lint, name));
    }
}

constexpr std::string_view kCopyOutcome =
    "SetupAPI asks for it, the engine aborts the copy queue and the setup command fails";

// Where SetupAPI takes each copied file from below the source root, the working folder, and whether it is
// in the kit.
class CKitSources
{
public:
    explicit CKitSources(CVnLint& lint)
        : m_lint(lint), m_files(Index("SourceDisksFiles")), m_disks(Index("SourceDisksNames"))
    {
    }

    // Each file a CopyFiles directive takes: "@file", or the lines of the sections it names (target
    // name, then the source name when it differs).
    void Check(const VnScriptLine& directive)
    {
        for (size_t i = 1; i <= m_lint.Values(directive); ++i) {
            const std::string name = m_lint.Text(directive, i);
            if (name.size() > 1 && name.front() == '@') {
                m_lint.CheckBeside(directive.number, SourceOf(name.substr(1)), "the copied file",
                                   kCopyOutcome);
                continue;
            }
            const VnScriptSection* files =
                name.empty() ? nullptr : m_lint.Script().Find(*m_lint.Script().WideField(directive, i));
            if (!files)
                continue;
            for (const VnScriptLine& line : files->lines) {
                const std::string source = m_lint.Has(line, 2) ? m_lint.Text(line, 2) : m_lint.Text(line, 1);
                if (!source.empty())
                    m_lint.CheckBeside(line.number, SourceOf(source), "the copied file", kCopyOutcome);
            }
        }
    }

private:
    using VnKeyIndex = std::unordered_map<std::string, const VnScriptLine*>;

    // The first line of each key, the ".x86" form of the section first: SetupAPI reads it so in the
    // engine's 32-bit process.
    VnKeyIndex Index(std::string_view section) const
    {
        VnKeyIndex index;
        for (const std::string& name : {std::string(section) + ".x86", std::string(section)})
            if (const VnScriptSection* found = m_lint.Script().Find(name))
                for (const VnScriptLine& line : found->lines)
                    index.try_emplace(LowerAscii(m_lint.Text(line, 0)), &line);
        return index;
    }

    // The path of the file's disk in SourceDisksNames (field 4), then its subfolder in SourceDisksFiles
    // (field 2); the root itself for a file without both lines.
    std::string SourceOf(const std::string& name) const
    {
        const auto file = m_files.find(LowerAscii(name));
        const auto disk =
            file == m_files.end() ? m_disks.end() : m_disks.find(LowerAscii(m_lint.Text(*file->second, 1)));
        if (disk == m_disks.end())
            return name;
        return VnJoinLevel(VnJoinLevel(VnJoinLevel(std::string(), m_lint.Text(*disk->second, 4)),
                                       m_lint.Text(*file->second, 2)),
                           name);
    }

    CVnLint& m_lint;
    VnKeyIndex m_files;
    VnKeyIndex m_disks;
};

} // namespace

void VnCheckSetupSection(CVnLint& lint, const VnNamedSection& named)
{
    std::optional<CKitSources> sources;
    if (named.installs && lint.Options().fileBeside)
        sources.emplace(lint);
    for (const VnScriptLine& line : named.section.lines) {
        CheckDirective(lint, line);
        if (sources && VnSameIgnoringCase(lint.Text(line, 0), "CopyFiles"))
            sources->Check(line);
    }
}
