#pragma once
// A newer trust list carried inside a cabinet as the member "trusted.js".
#include <windows.h>

#include <string>

#include "trust/TrustList.h"

namespace VnTrust {

// Extracts the cabinet's first member named "trusted.js" (any case) into a new folder of its own
// ("vntrust*", SYSTEM and Administrators only) in the installer folder. The cabinet is read through cabinet,
// the handle of the file being checked, never opened again by its path. False when the cabinet has none,
// cannot be read, or the member is larger than a trust list can be; a partly written file is removed.
bool ExtractCabinetTrustList(HANDLE cabinet, const wchar_t* path, std::wstring& extracted);

// Installs the list a cabinet carries into list; the extracted copy and its folder are deleted either
// way.
bool InstallCabinetTrustList(TrustList& list, HANDLE cabinet, const wchar_t* path);

} // namespace VnTrust
