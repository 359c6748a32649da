/*
 * Maps a root name to its VnRegistryRoot by exact, case-sensitive comparison against a four-entry
 * table; any other name gives no value.
 */
#include "inf/script/RegistryRootNames.h"

std::optional<VnRegistryRoot> VnFindRegistryRoot(std::string_view name)
{
    struct Root
    {
        std::string_view name;
        VnRegistryRoot root;
    };
    static constexpr Root kRoots[] = {
        {"HKCR", VnRegistryRoot::ClassesRoot},
        {"HKCU", VnRegistryRoot::CurrentUser},
        {"HKLM", VnRegistryRoot::LocalMachine},
        {"HKU", VnRegistryRoot::Users},
    };
    for (const Root& entry : kRoots)
        if (entry.name == name)
            return entry.root;
    return std::nullopt;
}
