#pragma once
// The definition line of a service section (its first line) and the texts it needs more than a copy
// for: numbers, the dependency list, the binary path. Script text, so this stays free of <windows.h>.
#include <cstdint>
#include <string>
#include <string_view>

// The limits of the definition's texts: characters (the names; the load order group and the account),
// and for the dependency list the bytes of the multi-string, its final zeros included.
constexpr size_t kVnServiceNameChars = 256;
constexpr size_t kVnServiceFieldChars = 519;
constexpr size_t kVnServiceDependencyBytes = 520;

// The parsed definition; what the line leaves empty has the service manager's default.
struct VnServiceParameters
{
    std::string serviceName;
    std::string displayName;
    std::uint32_t desiredAccess = 0xF01FF; // SERVICE_ALL_ACCESS
    std::uint32_t serviceType = 0x10;      // SERVICE_WIN32_OWN_PROCESS
    std::uint32_t startType = 2;           // SERVICE_AUTO_START
    std::string loadOrderGroup;
    // A multi-string; empty for none.
    std::string dependencies;
    // Empty: LocalSystem.
    std::string startName;
};

// A number of a service section: signed decimal up to the first other character, so "0x10" reads
// as 0 and "12ab" as 12; values beyond 32 bits stop at the nearest limit.
struct VnScriptNumber
{
    std::int32_t value = 0;
    // False when the text was more or other than one decimal number: what was read is worth a log line.
    bool exact = true;
};
VnScriptNumber VnReadScriptNumber(std::string_view text);

// "A#B" as the multi-string "A\0B\0\0"; empty names are skipped, so "A##B" cannot end the list early.
// False when the multi-string would not fit in kVnServiceDependencyBytes.
bool VnDependencyMultiString(std::string_view list, std::string& multiString);

// The binary path in double quotes when asked for, or when it holds a blank and would otherwise be
// read as a shorter path with arguments; a path already in quotes stays as it is.
std::string VnServiceBinaryPath(std::string_view path, bool quote);
