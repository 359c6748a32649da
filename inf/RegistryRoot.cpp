#include "inf/RegistryRoot.h"
#include "inf/script/RegistryRootNames.h"

// Maps the root VnFindRegistryRoot finds for the name to its predefined key. A null name or an
// unknown one gives nullptr.
HKEY VnRegistryRootOf(const char* name)
{
    std::optional<VnRegistryRoot> root = name ? VnFindRegistryRoot(name) : std::nullopt;
    if (!root)
        return nullptr;
    switch (*root) {
    case VnRegistryRoot::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case VnRegistryRoot::CurrentUser:
        return HKEY_CURRENT_USER;
    case VnRegistryRoot::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case VnRegistryRoot::Users:
        return HKEY_USERS;
    }
    return nullptr;
}
