#pragma once

// HKLM "Software\VarnexInstaller" "FullLogs": a 4-byte value equal to 1 turns on detail lines.
bool ReadFullLogsSetting();
// HKCU "Software\VarnexInstaller" "OemMode": the string "1" means system preparation (OEM) mode.
bool ReadOemModeSetting();
