#pragma once
#include <string>

// The engine's installer folder: Common Files\Varnex\Installer (the 32-bit Common Files folder on
// 64-bit Windows). False when the Common Files folder cannot be had.
bool GetInstallerFolder(std::string& folder);
