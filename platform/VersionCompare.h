#pragma once
#include <string>
#include <string_view>

// Results of CompareVersions, seen from the installed version.
enum VnVersionOrder : int
{
    VNVER_INSTALLED_NEWER = 1,
    VNVER_EQUAL = 0,
    VNVER_INSTALLED_OLDER = -1,
    VNVER_NOT_COMPARABLE = -2,
};

// Compares two versions of decimal parts split at separator, part by part, at most four parts.
// A version to install with fewer than three parts, a part the installed version lacks, or a part
// that is not a decimal number makes the two not comparable; *problem then tells why.
int CompareVersions(std::string_view toInstall, std::string_view installed, char separator,
                    std::string* problem = nullptr);
