#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace VnTest {

// An access entry as a test compares it: the account's SID string ("S-1-5-18"), mask and flags.
struct AceView
{
    std::string sid;
    DWORD mask = 0;
    BYTE flags = 0;
    bool allowed = true;

    bool operator==(const AceView&) const = default;
};

struct DescriptorView
{
    bool daclPresent = false;
    bool daclProtected = false;
    std::vector<AceView> aces;

    bool Grants(const std::string& sid) const;
};

DescriptorView ViewOf(PSECURITY_DESCRIPTOR descriptor);
// What the system reports for an existing file or folder.
DescriptorView ViewOfPath(const std::string& path);

// A self-relative descriptor made from SDDL text, as the system would report it; empty when the text
// does not convert (Wine turns NO_ACCESS_CONTROL into an empty list, not a missing one).
std::vector<BYTE> DescriptorOfSddl(const char* sddl);

constexpr char kSystemSid[] = "S-1-5-18";
constexpr char kAdministratorsSid[] = "S-1-5-32-544";
constexpr char kUsersSid[] = "S-1-5-32-545";
constexpr char kEveryoneSid[] = "S-1-1-0";

} // namespace VnTest
