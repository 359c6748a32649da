#pragma once
// The folders a script's directory IDs stand for on a clean install of a system: SetupAPI's own IDs as it
// gives them to the engine, a 32-bit process (on 64-bit Windows the 32-bit Program Files and Common
// Files), and the IDs the engine sets before it runs a script. IDs whose folder is the user's, or which
// no default install fixes, are left out: they stay as written. Windows-free.
#include "inf/script/Script.h"
#include "inf/script/Targets.h"

#include <string>
#include <string_view>

// The short name of a system, as "--system" takes it: "win10-x64", "win81-x86", "xp-x64", "2000-x86".
std::string VnSystemName(const VnSectionTarget& target);
// Null for a name no system has.
const VnSectionTarget* VnFindSystem(std::string_view name);
constexpr std::string_view kVnDefaultSystem = "win10-x64";

// The engine's working folder, where the script and its files lie: a unique folder under the engine's
// temporary folder, its four hexadecimal digits shown as NNNN.
constexpr std::string_view kVnWorkingFolderName = "qxzNNNN.tmp";

VnDirectoryIds VnSystemDirectoryIds(const VnSectionTarget& target);
