/*
 * Holds the nine configuration keys with their spellings, and reads flag values and the "LD"
 * value. VnFindConfigKey scans the table in order without regard to case.
 */
#include "inf/script/ConfigKeys.h"

#include "inf/script/ScriptText.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

constexpr std::array<VnConfigKeyInfo, 9> kKeys = {{
    {VnConfigKey::AppId, "AppID"},
    {VnConfigKey::Shared, "Shared"},
    {VnConfigKey::NoAdminReqd, "NoAdminReqd"},
    {VnConfigKey::ForceReboot, "ForceReboot"},
    {VnConfigKey::VersionToInstall, "VersionToInstall"},
    {VnConfigKey::CurrentVersionRegKey, "CurrentVersionRegKey"},
    {VnConfigKey::CurrentVersionRegKey64, "CurrentVersionRegKey64"},
    {VnConfigKey::OnOldVersionReturnSuccess, "OnOldVersionReturnSuccess"},
    {VnConfigKey::Ld, "LD"},
}};

} // namespace

std::span<const VnConfigKeyInfo> VnConfigKeys()
{
    return kKeys;
}

std::optional<VnConfigKey> VnFindConfigKey(std::string_view name)
{
    for (const VnConfigKeyInfo& info : kKeys)
        if (VnSameIgnoringCase(info.name, name))
            return info.key;
    return std::nullopt;
}

// Only the first character counts: "1" and "10" are on, while " 1", "0" and an empty value are
// off.
bool VnConfigFlagOn(std::string_view value)
{
    return !value.empty() && value.front() == '1';
}

std::optional<bool> VnReadLdValue(std::string_view value)
{
    // strtol needs a terminated string, and a string_view need not be one, so the text is copied
    // first.
    const std::string text(value);
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    // Leading blanks pass through strtol, but anything after the digits fails: "7 " and "2x" give
    // none. An out-of-range number sets errno and also gives none.
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return std::nullopt;
    // "3" reads on, while "0" and "-2" read off.
    return number > 0;
}
