#pragma once
// The trust gate: every DLL, executable and cabinet a script makes the engine load or unpack.
#include <windows.h>

#include "trust/ComponentLoader.h"
#include "trust/TrustList.h"

// 0 trusted, 87 null or empty path, 5 every other outcome. Writes no log lines. The file is held for
// the check only: a caller that goes on to use it holds it itself (CHeldFile) and asks
// VnValidateOpenModule.
DWORD VnValidateModule(const wchar_t* path);

// The same gate on a file the caller holds open until it uses it: every byte the engine checks is read
// through file, and path is what the trust-protection component is told (it reads by name, while the
// caller's handle keeps anyone from writing or replacing the file). 87 without a file or a path.
DWORD VnValidateOpenModule(HANDLE file, const wchar_t* path);

namespace VnTrust {

// VnValidateOpenModule with the component holder and trust list given.
DWORD ValidateModuleWith(const ValidationControlHolder& holder, TrustList& list, HANDLE file,
                         const wchar_t* path);

} // namespace VnTrust
