// "setup": a standard install section that SetupAPI carries out with the engine's queue callback. The
// engine asks for files, registry and INI entries (SPINST_FILES, _REGISTRY, _INIFILES, _INI2REG,
// _LOGCONFIG); other directives are not carried out.
#include "programs/vnlint/checks/LintCommands.h"
#include "inf/script/ScriptText.h"

#include "inf/script/Nearest.h"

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
        std::string message =
            "'" + VnShown(key) +
            "' is not carried out: the engine's setup installs files, registry and INI entries only";
        if (std::optional<std::string> nearest = VnNearestName(key, Directives()))
            message += " (did you mean '" + *nearest + "'?)";
        lint.Warning(line.number, "setup", message);
        return;
    }
    for (size_t i = 1; i <= lint.Values(line); ++i) {
        const std::string name = lint.Text(line, i);
        if (name.empty() || (VnSameIgnoringCase(key, "CopyFiles") && name.front() == '@'))
            continue;
        if (!lint.Script().Find(*lint.Script().WideField(line, i)))
            lint.Error(line.number, "missing-section",
                       key + " names section [" + VnShown(name) +
                           "], which does not exist: SetupAPI fails the command");
    }
}

// The line of the first of the sections whose key is key; SetupAPI reads the ".x86" form of a section
// first, the engine being a 32-bit process.
const VnScriptLine* FindKey(CVnLint& lint, std::string_view section, const std::string& key)
{
    for (const std::string& name : {std::string(section) + ".x86", std::string(section)})
        if (const VnScriptSection* found = lint.Script().Find(name))
            for (const VnScriptLine& line : found->lines)
                if (VnSameIgnoringCase(lint.Text(line, 0), key))
                    return &line;
    return nullptr;
}

std::string JoinLevel(std::string path, std::string_view level)
{
    while (!level.empty() && level.front() == '\\')
        level.remove_prefix(1);
    while (!level.empty() && level.back() == '\\')
        level.remove_suffix(1);
    if (level.empty())
        return path;
    return path.empty() ? std::string(level) : path + "\\" + std::string(level);
}

// Where SetupAPI takes a file from below the source root, the working folder: the path of its disk in
// SourceDisksNames (field 4), then its subfolder in SourceDisksFiles (field 2); the root itself for a
// file without both lines.
std::string SourceOf(CVnLint& lint, const std::string& name)
{
    const VnScriptLine* file = FindKey(lint, "SourceDisksFiles", name);
    const VnScriptLine* disk = file ? FindKey(lint, "SourceDisksNames", lint.Text(*file, 1)) : nullptr;
    if (!disk)
        return name;
    return JoinLevel(JoinLevel(JoinLevel(std::string(), lint.Text(*disk, 4)), lint.Text(*file, 2)), name);
}

constexpr std::string_view kCopyOutcome =
    "SetupAPI asks for it, the engine aborts the copy queue and the setup command fails";

// Each file a CopyFiles directive takes from the kit: "@file", or the lines of the sections it names
// (target name, then the source name when it differs).
void CheckCopySources(CVnLint& lint, const VnScriptLine& directive)
{
    for (size_t i = 1; i <= lint.Values(directive); ++i) {
        const std::string name = lint.Text(directive, i);
        if (name.size() > 1 && name.front() == '@') {
            lint.CheckBeside(directive.number, SourceOf(lint, name.substr(1)), "the copied file",
                             kCopyOutcome);
            continue;
        }
        const VnScriptSection* files =
            name.empty() ? nullptr : lint.Script().Find(*lint.Script().WideField(directive, i));
        if (!files)
            continue;
        for (const VnScriptLine& line : files->lines) {
            const std::string source = lint.Has(line, 2) ? lint.Text(line, 2) : lint.Text(line, 1);
            if (!source.empty())
                lint.CheckBeside(line.number, SourceOf(lint, source), "the copied file", kCopyOutcome);
        }
    }
}

} // namespace

void VnCheckSetupSection(CVnLint& lint, const VnNamedSection& named)
{
    for (const VnScriptLine& line : named.section.lines) {
        CheckDirective(lint, line);
        if (named.installs && VnSameIgnoringCase(lint.Text(line, 0), "CopyFiles"))
            CheckCopySources(lint, line);
    }
}
