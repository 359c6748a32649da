#pragma once
#include "log/Logger.h"

#include <windows.h>

#include <string>

// The signature gate as every script command uses it: modules and cabinets named by a script are
// checked unless the run is a factory preparation or signature checks are off (OEM mode).
bool ScriptModuleChecksEnabled();

// VnValidateModule on the checked path, logging a refusal under the path the script named.
// 0 when trusted; the gate's refusal otherwise.
DWORD ValidateScriptModule(const CLogger& log, const std::wstring& checked, const char* shown);
