/*
 * Maps a script to the main sections the engine would run, and classifies section names by their
 * base. For each row of the target table, VnResolveTargets looks up "Install_<suffix>" and then
 * "Uninstall_<suffix>" for each of the row's suffixes in turn, and keeps the first that exists.
 * VnMainSectionBase checks a name against the suffixes of every row.
 */
#include "inf/script/MainSections.h"

#include "inf/script/ScriptText.h"

#include <string>

namespace {

// The row's suffix order is its precedence: when sections exist for two of its suffixes, the one
// for the earlier suffix is returned. Lookup ignores case.
const VnScriptSection* FirstExisting(const CVnScript& script, std::string_view base,
                                     std::span<const char* const> suffixes)
{
    for (const char* suffix : suffixes)
        if (const VnScriptSection* section = script.Find(std::string(base) + "_" + suffix))
            return section;
    return nullptr;
}

bool HasKnownSuffix(std::u16string_view name, std::u16string_view base)
{
    // At least one character must follow "<base>_", so "Install_" alone gives false.
    if (name.size() <= base.size() + 1 || !VnSameFolded(name.substr(0, base.size()), base) ||
        name[base.size()] != u'_')
        return false;
    const std::u16string_view suffix = name.substr(base.size() + 1);
    for (const VnSectionTarget& target : VnSectionTargets())
        for (const char* known : target.suffixes)
            if (VnSameFolded(suffix, std::u16string(known, known + std::char_traits<char>::length(known))))
                return true;
    return false;
}

} // namespace

std::vector<VnTargetSections> VnResolveTargets(const CVnScript& script)
{
    std::vector<VnTargetSections> resolved;
    for (const VnSectionTarget& target : VnSectionTargets())
        resolved.push_back({&target, FirstExisting(script, "Install", target.suffixes),
                            FirstExisting(script, "Uninstall", target.suffixes)});
    return resolved;
}

VnMainBase VnMainSectionBase(std::u16string_view name)
{
    if (HasKnownSuffix(name, u"Install"))
        return VnMainBase::Install;
    if (HasKnownSuffix(name, u"Uninstall"))
        return VnMainBase::Uninstall;
    return VnMainBase::None;
}
