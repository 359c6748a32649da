#pragma once
// A newer trust list carried inside a cabinet as the member "trusted.js".
#include <windows.h>

#include <string>

#include "trust/TrustList.h"

namespace VnTrust {

// Extracts the cabinet's first member named "trusted.js" (any case) into a new file "*.js" in the
// user's temporary folder. False when the cabinet has none, cannot be read, or the member is larger
// than a trust list can be; a partly written file is removed.
bool ExtractCabinetTrustList(const wchar_t* cabinet, std::wstring& extracted);

// Installs the list a cabinet carries into list; the extracted copy is deleted either way.
bool InstallCabinetTrustList(TrustList& list, const wchar_t* cabinet);

} // namespace VnTrust
