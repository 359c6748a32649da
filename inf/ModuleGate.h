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

// What loads beside a module: a program or DLL finds the libraries it imports in its own folder first,
// so a module is used in place only when it and every folder above it can be written by
// administrators alone (VnJudgePath). HoldScriptModule first; then, for a module whose folder
// others can write: with copyFolder given (the run's private working folder), a copy made there from
// the held handle, in a new folder of its own, then held and checked in turn, so that held holds what
// is used, and the libraries (*.dll) shipped beside it, each checked as the module is and copied from
// its held handle into that folder, where the copy finds them first (one that fails its check stays
// behind); without it, refused. 0 with used naming the file to use (the module or its copy); 5 refused,
// with the reason logged.
DWORD HoldGatedModule(const CLogger& log, const char* path, const std::string& copyFolder, CHeldFile& held,
                      std::string& used);

// 0 when nobody but administrators may write path or a folder above it; otherwise 5, logged as the
// refusal of path as what ("a registration at the restart").
DWORD RefuseWritableFolder(const CLogger& log, const std::string& path, const char* what);
