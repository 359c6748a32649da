#pragma once
#include "log/Logger.h"
#include "platform/SecurityFunctions.h"

#include <windows.h>

#include <string>

// Only SYSTEM and the Administrators group keep their access entries on the file, and it no
// longer inherits from its folder: the cleanup service runs it as LocalSystem.
DWORD VnRestrictToSystemAndAdministrators(const char* file, const CLogger& log,
                                          const VnSecurityFunctions& functions = AdvapiSecurityFunctions());

// The ProgramData folder without a trailing separator; "C:\ProgramData" when the system has none.
std::string VnProgramDataFolder(const CLogger& log);

// The path of the running executable: ModulePath of the process settings, or the module's own.
std::string VnRunningExecutable();
