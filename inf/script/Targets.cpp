/*
 * Holds one row per supported system and architecture, each with the suffixes of its main section
 * in order of preference, and finds a row by architecture and version. The suffix lists are
 * separate arrays that the rows view through spans. VnSectionTargets hands out the whole static
 * table, so pointers taken from it stay valid for the life of the program.
 */
#include "inf/script/Targets.h"

#include <array>

namespace {

// In each x64 list every _x64 suffix comes before the plain ones, so a 64-bit section is preferred
// all the way down to NT_x64 before any plain suffix is tried.
constexpr const char* kX64Win10[] = {"Windows10_x64", "Windows8_1_x64", "Windows8_x64", "Windows7_x64",
                                     "Vista_x64",     "NT_x64",         "Windows_10",   "Windows8_1",
                                     "Windows8",      "Windows7",       "Vista",        "NT"};
constexpr const char* kX64Win81[] = {"Windows8_1_x64", "Windows8_x64", "Windows7_x64", "Vista_x64", "NT_x64",
                                     "Windows8_1",     "Windows8",     "Windows7",     "Vista",     "NT"};
constexpr const char* kX64Win8[] = {"Windows8_x64", "Windows7_x64", "Vista_x64", "NT_x64",
                                    "Windows8",     "Windows7",     "Vista",     "NT"};
constexpr const char* kX64Win7[] = {"Windows7_x64", "Vista_x64", "NT_x64", "Windows7", "Vista", "NT"};
constexpr const char* kX64Vista[] = {"Vista_x64", "NT_x64", "Vista", "NT"};
// The x64 XP row has no plain "XP" suffix: after XP_x64 and NT_x64 it falls to NT.
constexpr const char* kX64Xp[] = {"XP_x64", "NT_x64", "NT"};
constexpr const char* kX86Win10[] = {"Windows10", "Windows8_1", "Windows8", "Windows7", "Vista", "NT"};
constexpr const char* kX86Win81[] = {"Windows8_1", "Windows8", "Windows7", "Vista", "NT"};
constexpr const char* kX86Win8[] = {"Windows8", "Windows7", "Vista", "NT"};
constexpr const char* kX86Win7[] = {"Windows7", "Vista", "NT"};
constexpr const char* kX86Vista[] = {"Vista", "NT"};
constexpr const char* kX86Xp[] = {"XP", "NT"};
constexpr const char* kX86Win2000[] = {"2K", "NT"};

constexpr std::uint32_t kX64 = kVnArchitectureX64;
constexpr std::uint32_t kX86 = kVnArchitectureX86;

constexpr std::array<VnSectionTarget, 13> kTargets = {{
    {kX64, 10, 0, "Windows 10", kX64Win10},
    {kX64, 6, 3, "Windows 8.1", kX64Win81},
    {kX64, 6, 2, "Windows 8", kX64Win8},
    {kX64, 6, 1, "Windows 7", kX64Win7},
    {kX64, 6, 0, "Windows Vista", kX64Vista},
    {kX64, 5, 2, "Windows XP x64", kX64Xp},
    {kX86, 10, 0, "Windows 10", kX86Win10},
    {kX86, 6, 3, "Windows 8.1", kX86Win81},
    {kX86, 6, 2, "Windows 8", kX86Win8},
    {kX86, 6, 1, "Windows 7", kX86Win7},
    {kX86, 6, 0, "Windows Vista", kX86Vista},
    {kX86, 5, 1, "Windows XP", kX86Xp},
    {kX86, 5, 0, "Windows 2000", kX86Win2000},
}};

} // namespace

std::span<const VnSectionTarget> VnSectionTargets()
{
    return kTargets;
}

const VnSectionTarget* VnFindSectionTarget(std::uint32_t architecture, std::uint32_t major,
                                           std::uint32_t minor)
{
    // Architecture, major and minor must all match, so x86 5.2 or x64 5.1 finds no row.
    for (const VnSectionTarget& target : kTargets)
        if (target.architecture == architecture && target.major == major && target.minor == minor)
            return &target;
    return nullptr;
}

std::string_view VnArchitectureName(std::uint32_t architecture)
{
    // Any value other than kVnArchitectureX64 reads as "x86".
    return architecture == kVnArchitectureX64 ? "x64" : "x86";
}
