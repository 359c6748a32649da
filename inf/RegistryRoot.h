#pragma once
#include <windows.h>

// The registry root a script names: "HKCR", "HKCU", "HKLM" or "HKU", with exact case ("hklm" is no
// root); null for any other text and for null.
HKEY VnRegistryRootOf(const char* name);
