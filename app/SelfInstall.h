#pragma once
#include "log/Logger.h"

#include <windows.h>

#include <string>

// The engine's own copies, kept so that products can be uninstalled without their setup package:
// the legacy copy directly in the installer folder, one versioned copy below it ("<version>\VnInst.exe")
// recorded under HKLM "<settings key>\InstallSettings" in both registry views, and their
// registrations in the shared modules.
class CVnSelfInstall
{
public:
    // The machine's installer folder and settings key.
    CVnSelfInstall(const CLogger& log, const std::string& modulePath);
    // Another installer folder and settings key (below HKLM), for tests.
    CVnSelfInstall(const CLogger& log, const std::string& modulePath, const std::string& installerFolder,
                   const std::string& settingsKey);

    // Copies the running engine into its version folder and records it; TRUE also when an equal or
    // newer engine is installed already.
    BOOL InstallSelf();
    // Copies the running engine into the installer folder under its own name unless that copy is as
    // new; path receives the copy's path. 0, or 1 when neither the copy nor a restart replacement worked.
    DWORD InstallToLegacyPath(std::string& path);
    // An installed engine exists whose version is not older than the running one.
    BOOL IsInstalledVersionCurrent();
    // The installed engine's version folder name, when "Install Dir" names a folder with VnInst.exe.
    BOOL GetInstalledVersion(std::string& version);
    // The running engine lies in the installer folder (legacy or versioned copy).
    bool IsRunningFromInstallerFolder() const;
    // The running engine is a versioned copy (in the installer folder, not the legacy executable).
    BOOL IsRunningFromVersionedPath();
    // The running engine's count for appId in the shared modules; a versioned copy counts as the legacy
    // executable, under which products register the engine.
    DWORD RegisterSelf(const char* appId);
    // *nothingLeft is TRUE when no application id holds the engine any more.
    DWORD UnregisterSelf(const char* appId, BOOL* nothingLeft);
    // Deletes every subfolder of the installer folder but the running version's.
    BOOL RemovePreviousVersions();
    // Deletes the settings key in both registry views.
    BOOL DeleteInstallSettings();
    // Moves the legacy executable's shared-module data from its short-path key to its long-path key.
    void MigrateSharedModuleShortPath();
    // Everyone may read and run what the installer folder holds.
    void GrantPermissionToInstaller();

    const std::string& InstallerFolder() const { return m_installerFolder; }

private:
    std::string OwnVersion() const;
    std::string LegacyExecutable() const;
    // The path under which the running engine is registered; empty when it cannot be built.
    std::string RegistrationPath(bool& versioned);
    BOOL WriteInstallSettings(const std::string& installDir, const std::string& version);
    BOOL WriteInstallSettingsView(REGSAM view, const char* viewName, const std::string& installDir,
                                  const std::string& version);
    BOOL DeleteInstallSettingsView(REGSAM view);
    BOOL DeleteInstallSettingsWithoutViews();

    const CLogger& m_log;
    std::string m_modulePath;
    std::string m_installerFolder;
    std::string m_settingsKey;
};

// TRUE when mine is the newer dotted version text; texts that cannot be compared count as mine newer.
BOOL MyVnInstVersionIsNewer(const CLogger& log, const char* mine, const char* other);
