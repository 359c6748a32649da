#pragma once
#include "factory/FactoryTarget.h"
#include "inf/InfFile.h"
#include "log/Logger.h"

#include <windows.h>

#include <string>

// Adds or replaces (id, path); an empty path is refused with its error line.
bool AddDirectoryId(VnDirIdCache& cache, DWORD id, const std::string& path, const CLogger& log);

// The target platform's standard directory IDs, inside the output folder base: system root "SR",
// all users "AU", program files "PF" or "P6" and common files "CF" or "C6" on a 64-bit target.
void InitTargetDirectoryIds(VnDirIdCache& cache, const std::string& base, const VnFactoryTarget& target);
