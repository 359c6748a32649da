#pragma once
// The keys of "installer_config" (and of "UserConfig" sections) and how their values read. The engine's
// configuration and vnlint read this one table. Windows-free.
#include <optional>
#include <span>
#include <string_view>

enum class VnConfigKey
{
    AppId,
    Shared,
    NoAdminReqd,
    ForceReboot,
    VersionToInstall,
    CurrentVersionRegKey,
    CurrentVersionRegKey64,
    OnOldVersionReturnSuccess,
    // Read by its own scan of "installer_config" before the other keys; the line handler calls it
    // unsupported.
    Ld,
};

struct VnConfigKeyInfo
{
    VnConfigKey key;
    const char* name;
};

std::span<const VnConfigKeyInfo> VnConfigKeys();
// Without regard to case; none for a key the engine does not know.
std::optional<VnConfigKey> VnFindConfigKey(std::string_view name);
// A flag is on exactly when its value begins with '1' ("10" is on, "yes" is off).
bool VnConfigFlagOn(std::string_view value);
// "LD": a decimal number with an optional sign and leading blanks, nothing after it; on when above 0.
// None for any other text, which leaves the script language independent.
std::optional<bool> VnReadLdValue(std::string_view value);
