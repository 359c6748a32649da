#pragma once
#include <windows.h>

#include <string>

// The engine's installer folder: Common Files\Varnex\Installer (the 32-bit Common Files folder on
// 64-bit Windows). False when the Common Files folder cannot be had.
bool GetInstallerFolder(std::string& folder);
// The same, with the levels that are missing made for SYSTEM and Administrators (full control) and
// Users (read), and those that exist given that list again: the machine-wide cleanup list and the
// runs' private lists live there, and only administrators may write them. 0, ERROR_ACCESS_DENIED
// for a level that is a link or another account's (see VnCreateOwnFolderPath), or the error.
DWORD CreateInstallerFolder(std::string& folder);
