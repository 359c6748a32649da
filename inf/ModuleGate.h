#pragma once
#include "log/Logger.h"
#include "trust/HeldFile.h"

#include <windows.h>

#include <string>

// The signature gate as every script command uses it: modules and cabinets named by a script are
// checked unless the run is a factory preparation or signature checks are off (OEM mode).
bool ScriptModuleChecksEnabled();

// The check the gate asks for: VnValidateOpenModule in the product. Tests put in one that acts while
// the check runs, as someone racing the engine would; null puts the product's back. Returns the
// previous one.
using ScriptModuleCheck = DWORD (*)(HANDLE file, const wchar_t* path);
ScriptModuleCheck SetScriptModuleCheck(ScriptModuleCheck check);

// The check of a held file, checked being the path the check is told; a refusal is logged under the
// path the script named. 0 when trusted.
DWORD ValidateScriptModule(const CLogger& log, HANDLE file, const std::wstring& checked, const char* shown);

// 5 when the file, or a folder above it, is a link (logged under shown), 0 otherwise. A held file
// used by its path must not lie behind one: the system opens the path again, and whoever owns the
// link could point it at another file between the check and the use. A held file's own folders
// cannot be renamed, nor become links while it is in them.
DWORD RefuseLinkedPath(const CLogger& log, const std::wstring& path, const char* shown);

// Holds the file a script line names (CHeldFile, by path) for the caller to keep until it has run or
// loaded it, and checks it through that handle when checks apply ("..Checking digital signature of
// %s"). 0: go on; the file is held, or, with checks off, could not be and the use will tell why. 5:
// refused (not trusted, not there, or held open for writing by someone), with the reason logged.
DWORD HoldScriptModule(const CLogger& log, const char* path, CHeldFile& held);
