#pragma once
// Which main sections a script runs: per system row, the install and the uninstall section the engine
// would pick. Windows-free.
#include "inf/script/Script.h"
#include "inf/script/Targets.h"

#include <string_view>
#include <vector>

struct VnTargetSections
{
    const VnSectionTarget* target = nullptr;
    // Null when the script has no section for the row: the engine then fails with 11.
    const VnScriptSection* install = nullptr;
    const VnScriptSection* uninstall = nullptr;
};

// One entry per row of the target table, in its order.
std::vector<VnTargetSections> VnResolveTargets(const CVnScript& script);

// "Install" and "Uninstall": the bases of main-section names.
enum class VnMainBase
{
    None,
    Install,
    Uninstall,
};
// The base of a section named "<base>_<suffix>" for a suffix of any row; None for any other name.
VnMainBase VnMainSectionBase(std::u16string_view name);
