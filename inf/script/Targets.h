#pragma once
// The main section a script runs on each system: "Install_" or "Uninstall_" and the first suffix of the
// system's row whose section the script has. The engine's dispatch and vnlint read this one table.
// Windows-free.
#include <cstdint>
#include <span>
#include <string_view>

// Processor architectures as the system numbers them (PROCESSOR_ARCHITECTURE_INTEL and _AMD64).
constexpr std::uint32_t kVnArchitectureX86 = 0;
constexpr std::uint32_t kVnArchitectureX64 = 9;

// The suffix of a system without a row: taken without looking for its section.
constexpr std::string_view kVnFallbackSuffix = "NT";

struct VnSectionTarget
{
    std::uint32_t architecture;
    std::uint32_t major;
    std::uint32_t minor;
    // For people: "Windows 10", "Windows XP x64", ...
    std::string_view system;
    // Best first. The 64-bit Windows 10 row holds "Windows_10", not "Windows10".
    std::span<const char* const> suffixes;
};

// The 13 rows: x64 10.0, 6.3, 6.2, 6.1, 6.0, 5.2, then x86 10.0, 6.3, 6.2, 6.1, 6.0, 5.1, 5.0.
std::span<const VnSectionTarget> VnSectionTargets();
// Null for a system without a row.
const VnSectionTarget* VnFindSectionTarget(std::uint32_t architecture, std::uint32_t major,
                                           std::uint32_t minor);
// "x64" or "x86".
std::string_view VnArchitectureName(std::uint32_t architecture);
