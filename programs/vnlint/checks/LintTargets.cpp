// The systems a script serves: every row of the target table should find an install section, and every
// system that installs should find an uninstall section too.
#include "programs/vnlint/checks/LintContext.h"

#include "inf/script/MainSections.h"
#include "inf/script/ScriptText.h"

#include <map>
#include <tuple>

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

// The system a main section's suffix is made for, as a number that grows with the version ("NT": 0,
// every system); whether it is made for x64 only.
struct VnSuffixLevel
{
    int version = 0;
    bool x64 = false;
};

VnSuffixLevel LevelOf(const VnScriptSection& section)
{
    static constexpr std::pair<std::u16string_view, int> kLevels[] = {
        {u"Windows10", 100}, {u"Windows_10", 100}, {u"Windows8_1", 63}, {u"Windows8", 62},
        {u"Windows7", 61},   {u"Vista", 60},       {u"XP", 51},         {u"2K", 50}};
    std::u16string_view suffix = std::u16string_view(section.name).substr(section.name.find(u'_') + 1);
    VnSuffixLevel level;
    constexpr std::u16string_view kX64 = u"_x64";
    if (suffix.size() > kX64.size() && VnSameFolded(suffix.substr(suffix.size() - kX64.size()), kX64)) {
        level.x64 = true;
        suffix.remove_suffix(kX64.size());
    }
    for (const auto& [name, version] : kLevels)
        if (VnSameFolded(suffix, name))
            level.version = version;
    return level;
}

// a serves fewer systems than b.
bool MoreSpecific(const VnScriptSection& a, const VnScriptSection& b)
{
    const VnSuffixLevel left = LevelOf(a);
    const VnSuffixLevel right = LevelOf(b);
    return left.version > right.version || (left.version == right.version && left.x64 && !right.x64);
}

// The name of the section that serves the same systems as specific for the other architecture.
std::string TwinName(const VnScriptSection& specific, std::uint32_t architecture)
{
    std::string name = VnShown(specific.name);
    const size_t underscore = name.find('_');
    std::string suffix = name.substr(underscore + 1);
    if (suffix.size() > 4 && VnSameIgnoringCase(suffix.substr(suffix.size() - 4), "_x64"))
        suffix.resize(suffix.size() - 4);
    if (VnSameIgnoringCase(suffix, "Windows_10"))
        suffix = "Windows10";
    return name.substr(0, underscore + 1) + suffix + (architecture == kVnArchitectureX64 ? "_x64" : "");
}

using VnSectionPair = std::pair<const VnScriptSection*, const VnScriptSection*>;

// A system runs a more general section than the same system of the other architecture, whose section
// is named for the system alone ("Windows10" serves only x86, "Windows_10" only x64): the items only that
// section has are skipped there. A section named "_x64" is meant for one architecture.
void CheckArchitectureTwins(CVnLint& lint, const std::vector<VnTargetSections>& rows)
{
    // The specific section, the one run instead, the architecture that runs it.
    using VnFallback = std::tuple<const VnScriptSection*, const VnScriptSection*, std::uint32_t>;
    std::map<VnFallback, std::vector<std::string>> missing;
    for (const VnTargetSections& row : rows)
        for (const VnTargetSections& sibling : rows)
            if (row.install && sibling.install && sibling.target->architecture != row.target->architecture &&
                sibling.target->major == row.target->major && sibling.target->minor == row.target->minor &&
                !LevelOf(*sibling.install).x64 &&
                LevelOf(*sibling.install).version > LevelOf(*row.install).version)
                missing[{sibling.install, row.install, row.target->architecture}].push_back(
                    SystemName(*row.target));
    for (const auto& [fallback, systems] : missing) {
        const auto& [specific, general, architecture] = fallback;
        const char* verb = systems.size() == 1 ? "s" : "";
        lint.Warning(specific->headers.front(), "missing-twin",
                     "[" + VnShown(specific->name) + "] has no " +
                         std::string(VnArchitectureName(architecture)) + " twin: " + Join(systems) + " run" +
                         verb + " [" + VnShown(general->name) + "] and skip" + verb +
                         " what only this section does; add [" + TwinName(*specific, architecture) +
                         "] (see vnlint --targets)");
    }
}

// A system uninstalls with a more general section than it installs with: what only the install section
// placed stays.
void CheckUninstallTwins(CVnLint& lint, const std::vector<VnTargetSections>& rows)
{
    std::map<VnSectionPair, std::vector<std::string>> general;
    for (const VnTargetSections& row : rows)
        if (row.install && row.uninstall && MoreSpecific(*row.install, *row.uninstall))
            general[{row.install, row.uninstall}].push_back(SystemName(*row.target));
    for (const auto& [pair, systems] : general)
        lint.Warning(pair.first->headers.front(), "uninstall-twin",
                     Join(systems) + " install" + (systems.size() == 1 ? "s" : "") + " with [" +
                         VnShown(pair.first->name) + "] but uninstall" + (systems.size() == 1 ? "s" : "") +
                         " with [" + VnShown(pair.second->name) +
                         "]: what only the install section places stays; add [Uninstall" +
                         VnShown(pair.first->name).substr(VnShown(pair.first->name).find('_')) + "]");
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
    if (!lint.Options().factory)
        CheckUninstallTwins(lint, rows);
    CheckArchitectureTwins(lint, rows);
    for (const auto& [install, systems] : withoutUninstall)
        lint.Warning(install->headers.front(), "no-uninstall",
                     "[" + VnShown(install->name) + "] has no uninstall section for " + Join(systems) +
                         ": uninstalling there fails (error 11) and removes nothing");
}
