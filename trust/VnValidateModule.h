#pragma once
// The trust gate: every DLL, executable and cabinet a script makes the engine load or unpack.
#include <windows.h>

#include "trust/ComponentLoader.h"
#include "trust/TrustList.h"

// 0 trusted, 87 null or empty path, 5 every other outcome. Writes no log lines.
DWORD VnValidateModule(const wchar_t* path);

namespace VnTrust {

// VnValidateModule with the component holder and trust list given.
DWORD ValidateModuleWith(const ValidationControlHolder& holder, TrustList& list, const wchar_t* path);

} // namespace VnTrust
