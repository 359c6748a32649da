/*
 * Classifies permission parameter keys, compared without case against a fixed table, and reads
 * their bounded decimal numbers.
 */
#include "inf/ops/PermissionText.h"

#include "inf/script/ScriptText.h"

#include <utility>

VnPermissionKey VnPermissionParameterKey(std::string_view key)
{
    constexpr std::pair<std::string_view, VnPermissionKey> kKeys[] = {
        {"IDENTIFIERAUTHORITY", VnPermissionKey::IdentifierAuthority},
        {"SUBAUTHORITY", VnPermissionKey::SubAuthority},
        {"ALLOWED", VnPermissionKey::Allowed},
        {"DENIED", VnPermissionKey::Denied},
    };
    for (const auto& [name, parameter] : kKeys)
        if (VnSameIgnoringCase(key, name))
            return parameter;
    return VnPermissionKey::None;
}

bool VnParsePermissionNumber(std::string_view text, uint32_t max, uint32_t* value)
{
    if (text.empty())
        return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Checked after each digit, so the total is at most max before the next multiply and
        // cannot overflow 64 bits; with max 255, "256" fails at its third digit, while "007" reads
        // as 7.
        number = number * 10 + static_cast<unsigned>(c - '0');
        if (number > max)
            return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}
