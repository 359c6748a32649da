// The systems a script serves: every row of the target table should find an install section, and every
// system that installs should find an uninstall section too.
#include "programs/vnlint/checks/LintContext.h"

#include "inf/script/MainSections.h"

#include <map>

namespace {

std::string SystemName(const VnSectionTarget& target)
{
    return std::string(VnArchitectureName(target.architecture)) + " " + std::string(target.system);
}

std::string Join(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

unsigned FirstInstallHeader(const CVnScript& script)
{
    for (const VnScriptSection& section : script.Sections())
        if (VnMainSectionBase(section.name) == VnMainBase::Install)
            return section.headers.front();
    return 0;
}

// The trap of the 64-bit Windows 10 row: it looks for "Windows_10", not "Windows10".
std::string Windows10Hint(const CVnScript& script, const std::vector<VnTargetSections>& rows)
{
    for (const VnTargetSections& row : rows)
        if (!row.install && row.target->architecture == kVnArchitectureX64 && row.target->major == 10 &&
            script.Find("Install_Windows10"))
            return " ([Install_Windows10] serves only 32-bit Windows 10: the 64-bit row looks for "
                   "Install_Windows10_x64 and Install_Windows_10)";
    return "";
}

} // namespace

void VnCheckTargets(CVnLint& lint)
{
    const std::vector<VnTargetSections> rows = VnResolveTargets(lint.Script());
    std::vector<std::string> unreached;
    std::map<const VnScriptSection*, std::vector<std::string>> withoutUninstall;
    for (const VnTargetSections& row : rows) {
        if (!row.install)
            unreached.push_back(SystemName(*row.target));
        else if (!row.uninstall && !lint.Options().factory)
            withoutUninstall[row.install].push_back(SystemName(*row.target));
    }
    if (!unreached.empty())
        lint.Warning(FirstInstallHeader(lint.Script()), "unreached-target",
                     "no install section for " + Join(unreached) +
                         ": an installation there fails (error 11)" + Windows10Hint(lint.Script(), rows));
    for (const auto& [install, systems] : withoutUninstall)
        lint.Warning(install->headers.front(), "no-uninstall",
                     "[" + VnShown(install->name) + "] has no uninstall section for " + Join(systems) +
                         ": uninstalling there fails (error 11) and removes nothing");
}
