#pragma once
#include "inf/InfFile.h"
#include "log/Logger.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The packages of the "Factory" folder that fit the running system, searched in this order: version
// cabinets, common cabinets, version PAM packages, common PAM packages.
struct VnFactorySearch
{
    std::string pattern;
    // "cab" or "pam".
    std::string extension;
};
std::vector<VnFactorySearch> VnFactorySearches(std::string_view base, bool is64, DWORD major, DWORD minor);

// The two characters before ".ext" of a package name: its destination code. Nothing for a name shorter
// than 7 characters.
std::optional<std::string> VnFactoryDestinationCode(std::string_view fileName);

// The folder a code ("SR", "AU", "AD", "PF", "P6", "CF", "C6", "CW", "PV"; case ignored) names on this
// system; nothing for an unknown code, an empty text when the system has no such folder.
std::optional<std::string> VnFactoryDestinationFolder(std::string_view code);

// Extracts every fitting package of <current folder>\Factory into the folder its code names: cabinets
// through the script object's cabinet extraction, PAM packages through the package loader. Reports
// only through the log; 11 when one of the searches matched nothing, else 0.
DWORD ExtractFactoryCabs(CInfFile& inf, const CLogger& log);
