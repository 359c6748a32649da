#pragma once
#include "factory/FactoryTarget.h"
#include "inf/InfFile.h"

#include <windows.h>

// Creates the script object the install type flags ask for: a CInfFileFactoryPrep for 0x10, else a
// CInfFileFactoryInstall for 0x8, else the engine's CInfFile. One reference in *inf, or FALSE. A
// preparation object is configured with prepSettings, when given, before it opens the script.
BOOL VnCreateInfFile(const char* path, DWORD installType, const char* appId, BOOL copyToTemp,
                     CCleanUp* cleanup, DWORD progressStart, DWORD progressEnd, BOOL isSubInf, BYTE ldFlag,
                     VnProgressCallback progressCallback, VnRebootCallback rebootCallback, CInfFile** inf,
                     const VnFactoryPrepSettings* prepSettings = nullptr);
