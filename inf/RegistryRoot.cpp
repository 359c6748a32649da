#include "inf/RegistryRoot.h"

#include <cstring>

HKEY VnRegistryRootOf(const char* name)
{
    struct Root
    {
        const char* name;
        HKEY key;
    };
    static const Root roots[] = {
        {"HKCR", HKEY_CLASSES_ROOT},
        {"HKCU", HKEY_CURRENT_USER},
        {"HKLM", HKEY_LOCAL_MACHINE},
        {"HKU", HKEY_USERS},
    };
    for (const Root& entry : roots)
        if (name && strcmp(entry.name, name) == 0)
            return entry.key;
    return nullptr;
}
