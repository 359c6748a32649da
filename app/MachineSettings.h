#pragma once
#include "log/Logger.h"

// HKLM "Software\VarnexInstaller" "FullLogs": a 4-byte value equal to 1 turns on detail lines.
bool ReadFullLogsSetting();
// HKLM "Software\VarnexInstaller" "OemMode" (32-bit view): the string "1" means system preparation
// (OEM) mode, with signature checks off. Only administrators can write it; the per-user value of
// earlier engines is ignored with a line in the log, since unelevated code could set it.
bool ReadOemModeSetting(const CLogger& log);
