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

} // namespace

void VnCheckSetupSection(CVnLint& lint, const VnNamedSection& named)
{
    for (const VnScriptLine& line : named.section.lines)
        CheckDirective(lint, line);
}
