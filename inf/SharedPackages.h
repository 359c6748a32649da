#pragma once
// Machine-wide reference counts of shared packages and shared modules: one REG_DWORD per AppID
// under HKLM "Software\Varnex\SharedPackages\<package ID>" or "Software\Varnex\SharedModules\<key>",
// in the registry view of this process.
#include <windows.h>

#include <string>

// HKLM key of the shared modules, one subkey per module (SharedModuleKeyName).
constexpr char kVnSharedModulesKey[] = "Software\\Varnex\\SharedModules";

// What "Shared_pkg" returns when another AppID still uses the package: the uninstall stops.
constexpr DWORD VN_SHARED_STILL_REFERENCED = 4;

DWORD RegisterSharedPackage(const char* packageId, const char* path, const char* appId);
// True when appId holds a reference on the package.
bool HoldsSharedPackage(const char* packageId, const char* appId);
DWORD RegisterSharedModule(const char* path, const char* appId);
// *lastReference is TRUE when no AppID holds the entry any more (also when it does not exist).
DWORD UnregisterSharedPackage(const char* packageId, const char* appId, BOOL* lastReference);
DWORD UnregisterSharedModule(const char* path, const char* appId, BOOL* lastReference);

// The module's key name: its path lower-cased, every '\' replaced by '%'. False when too long.
bool SharedModuleKeyName(const char* path, std::string& name);
