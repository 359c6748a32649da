// The legacy copy of the engine and the registrations that tell which products use the engine.
#include "app/SelfInstall.h"

#include "inf/SharedPackages.h"
#include "inf/ops/AccessRights.h"
#include "platform/FilePrimitives.h"
#include "platform/FileVersion.h"
#include "platform/Handles.h"
#include "platform/FileReplace.h"
#include "platform/InstallerFolder.h"
#include "platform/Path.h"
#include "platform/RuntimeFunctions.h"

#include <cstdio>

namespace {

// Lower-case name of the legacy copy, which sits directly in the installer folder. It is compared
// with the module path without regard to case.
constexpr char kLegacyExecutable[] = "vninst.exe";
// Default settings key below HKLM; the second constructor can replace it.
constexpr char kSettingsKey[] = "Software\\Varnex\\VnInst";

// Empty when the folder cannot be found; the methods that build paths from m_installerFolder check
// for this.
std::string MachineInstallerFolder()
{
    std::string folder;
    return GetInstallerFolder(folder) ? folder : std::string();
}

// "a,b,c,d" or "a.b.c.d" packed as (a << 16 | b, c << 16 | d); false when it has not four numbers.
bool PackVersion(const std::string& text, unsigned long long& packed)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    char s1 = 0, s2 = 0, s3 = 0;
    if (std::sscanf(text.c_str(), "%u%c%u%c%u%c%u", &a, &s1, &b, &s2, &c, &s3, &d) != 7)
        return false;
    const unsigned long long high = a * 65536ull + (b % 65536);
    const unsigned long long low = c * 65536ull + (d % 65536);
    packed = (high << 32) | (low & 0xFFFFFFFFull);
    return true;
}

// The copy in place is as new as the running engine: equal texts, or the running one is older.
bool LegacyCopyIsCurrent(const std::string& own, const std::string& copy)
{
    std::string mine = ReadFileVersionText(own.c_str());
    std::string theirs = ReadFileVersionText(copy.c_str());
    if (mine.empty() || theirs.empty())
        return false;
    if (lstrcmpiA(mine.c_str(), theirs.c_str()) == 0)
        return true;
    unsigned long long packedMine = 0, packedTheirs = 0;
    return PackVersion(mine, packedMine) && PackVersion(theirs, packedTheirs) && packedMine < packedTheirs;
}

// Clears read-only on each file directly in the folder, leaving subfolders alone. A later copy
// over these files, or their deletion, is then not refused because of that attribute.
void ClearReadOnlyFilesIn(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    CFindHandle search(FindFirstFileA(VnPath::Join(folder, "*").c_str(), &found));
    if (!search)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesA(VnPath::Join(folder, found.cFileName).c_str(),
                               (found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL);
    } while (FindNextFileA(search.Get(), &found));
}

// Opens the default registry view, unlike GetInstalledVersion, which asks for the 64-bit one.
bool KeyExists(const std::string& path)
{
    CHKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

// SHCopyKeyA is resolved from shlwapi.dll at run time; it copies the values and subkeys found
// below HKLM\from into to.
LONG CopyKey(const std::string& from, HKEY to)
{
    using SHCopyKeyAFn = LSTATUS(WINAPI*)(HKEY, LPCSTR, HKEY, DWORD);
    CModule shlwapi;
    auto copyKey = reinterpret_cast<SHCopyKeyAFn>(
        reinterpret_cast<void*>(VnRuntime::Resolve(L"shlwapi.dll", "SHCopyKeyA", &shlwapi)));
    if (!copyKey)
        return static_cast<LONG>(GetLastError());
    return copyKey(HKEY_LOCAL_MACHINE, from.c_str(), to, 0);
}

} // namespace

// The machine's installer folder is looked up once here, and the path-building methods work from
// this stored copy.
CVnSelfInstall::CVnSelfInstall(const CLogger& log, const std::string& modulePath)
    : CVnSelfInstall(log, modulePath, MachineInstallerFolder(), kSettingsKey)
{
}

CVnSelfInstall::CVnSelfInstall(const CLogger& log, const std::string& modulePath,
                               const std::string& installerFolder, const std::string& settingsKey)
    : m_log(log), m_modulePath(modulePath), m_installerFolder(installerFolder), m_settingsKey(settingsKey)
{
}

std::string CVnSelfInstall::LegacyExecutable() const
{
    if (m_installerFolder.empty())
        return std::string();
    std::string path = VnPath::Join(m_installerFolder, kLegacyExecutable);
    // Empty when the folder is unknown or the path would reach MAX_PATH; callers treat empty as
    // failure.
    return path.size() < MAX_PATH ? path : std::string();
}

bool CVnSelfInstall::IsRunningFromInstallerFolder() const
{
    return !m_installerFolder.empty() && VnPath::IsWithin(VnPath::Parent(m_modulePath), m_installerFolder);
}

BOOL CVnSelfInstall::IsRunningFromVersionedPath()
{
    if (m_modulePath.empty()) {
        m_log.Error(
            "Unable to determine if we are running from the Collective Component path - unable to get my "
            "short path");
        return FALSE;
    }
    const std::string legacy = LegacyExecutable();
    if (legacy.empty()) {
        m_log.Error(
            "Unable to determine if we are running from the Collective Component path - unable to get "
            "legacy installer short path");
        return FALSE;
    }
    // Matches only the full legacy path, compared without regard to case.
    if (lstrcmpiA(legacy.c_str(), m_modulePath.c_str()) == 0) {
        m_log.Detail("We are running from the legacy VnInst path, not the Collective path.");
        return FALSE;
    }
    // Any other path within the installer folder counts as a versioned copy.
    if (IsRunningFromInstallerFolder()) {
        m_log.Detail("We are running from an installed Collective Component path for VnInst: %s",
                     m_modulePath.c_str());
        return TRUE;
    }
    m_log.Detail("We are running from %s which is not the installed Collective path for VnInst",
                 m_modulePath.c_str());
    return FALSE;
}

DWORD CVnSelfInstall::RegisterSelf(const char* appId)
{
    // A copy outside the installer folder, or the legacy copy itself, registers under its own
    // path. A versioned copy registers under the legacy path, so the registrations of every
    // version share one key.
    if (!IsRunningFromVersionedPath()) {
        m_log.Detail("..Registering %s with appid %s in shared modules", m_modulePath.c_str(), appId);
        return RegisterSharedModule(m_modulePath.c_str(), appId);
    }
    const std::string legacy = LegacyExecutable();
    if (legacy.empty()) {
        m_log.Error("..Unable to register %s with appid %s in shared modules. Legacy VnInst path to register "
                    "against could not be built",
                    m_modulePath.c_str(), appId);
        return ERROR_PATH_NOT_FOUND;
    }
    m_log.Detail("..Registering %s under path %s with appid %s in shared modules", m_modulePath.c_str(),
                 legacy.c_str(), appId);
    return RegisterSharedModule(legacy.c_str(), appId);
}

DWORD CVnSelfInstall::UnregisterSelf(const char* appId, BOOL* nothingLeft)
{
    *nothingLeft = FALSE;
    // nothingLeft was cleared first, so the ERROR_PATH_NOT_FOUND return below leaves it FALSE; the
    // legacy-path rule is the same as in RegisterSelf.
    if (!IsRunningFromVersionedPath()) {
        m_log.Detail("..Removing %s with appid %s from shared modules", m_modulePath.c_str(), appId);
        return UnregisterSharedModule(m_modulePath.c_str(), appId, nothingLeft);
    }
    const std::string legacy = LegacyExecutable();
    if (legacy.empty()) {
        m_log.Error(
            "..Unable to unregister %s with appid %s in shared modules. Legacy VnInst path to unregister "
            "with could not be built, reference to %s may be left behind",
            m_modulePath.c_str(), appId, m_modulePath.c_str());
        return ERROR_PATH_NOT_FOUND;
    }
    m_log.Detail("..Removing %s with appid %s from shared modules (uninstall using %s)", legacy.c_str(),
                 appId, m_modulePath.c_str());
    return UnregisterSharedModule(legacy.c_str(), appId, nothingLeft);
}

DWORD CVnSelfInstall::InstallToLegacyPath(std::string& path)
{
    // Returns 1 when the folder is unknown or cannot be created.
    if (m_installerFolder.empty() || CreateDirectoryPath(m_installerFolder.c_str()) != 0)
        return 1;
    // The copy keeps the running module's own file name, which need not be vninst.exe. path is set
    // even when no copy is needed.
    path = VnPath::Join(m_installerFolder, VnPath::FileName(m_modulePath));
    if (LegacyCopyIsCurrent(m_modulePath, path))
        return 0;
    // When the file in place cannot be replaced now, MoveFileOnRestart is tried as a restart
    // replacement; either one counts as placed.
    bool placed = VnReplaceWithCopy(m_modulePath.c_str(), path.c_str()) == ERROR_SUCCESS ||
                  MoveFileOnRestart(m_modulePath.c_str(), path.c_str(), FALSE);
    // Runs whether or not the copy was placed.
    ClearReadOnlyFilesIn(m_installerFolder);
    return placed ? 0 : 1;
}

// Does nothing if the long-path key exists, the short path equals the long one, or no short-path
// key exists. Otherwise the short key is copied into a new long key before being deleted. A
// failure to create or copy therefore returns with the short key still in place.
void CVnSelfInstall::MigrateSharedModuleShortPath()
{
    const std::string legacy = LegacyExecutable();
    std::string longName, shortName;
    if (legacy.empty() || !SharedModuleKeyName(legacy.c_str(), longName))
        return;
    const std::string longKey = std::string(kVnSharedModulesKey) + "\\" + longName;
    if (KeyExists(longKey))
        return;
    char shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameA(legacy.c_str(), shortPath, sizeof(shortPath));
    if (length == 0 || length >= sizeof(shortPath)) {
        m_log.Warning("..Unable to get short path.  Error: %d", static_cast<int>(GetLastError()));
        return;
    }
    if (lstrcmpiA(shortPath, legacy.c_str()) == 0) {
        m_log.Detail("Short path is the same as long path, nothing to migrate");
        return;
    }
    if (!SharedModuleKeyName(shortPath, shortName))
        return;
    const std::string shortKey = std::string(kVnSharedModulesKey) + "\\" + shortName;
    if (!KeyExists(shortKey))
        return;
    m_log.Warning("Migrating shortpath data from %s to %s", shortKey.c_str(), longKey.c_str());
    CHKey target;
    LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, longKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, target.Put(), nullptr);
    if (error != ERROR_SUCCESS) {
        m_log.Error("Failed to create registry key for %s, Error: %d", longKey.c_str(),
                    static_cast<int>(error));
        return;
    }
    if ((error = CopyKey(shortKey, target.Get())) != ERROR_SUCCESS) {
        m_log.Error("Failed to copy registry key from %s to %s, Error: %d", shortKey.c_str(), longKey.c_str(),
                    static_cast<int>(error));
        return;
    }
    // The new key's default value names the legacy executable by its long path, and the size
    // counts the terminating zero. A failure here only warns, and the short key is still deleted.
    error = RegSetValueExA(target.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(legacy.c_str()),
                           static_cast<DWORD>(legacy.size() + 1));
    if (error != ERROR_SUCCESS)
        m_log.Warning("Failed to set registry value for %s, Error: %d", longKey.c_str(),
                      static_cast<int>(error));
    CHKey modules;
    // The shared-modules root is opened so the short key can be deleted by its subkey name.
    error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVnSharedModulesKey, 0, KEY_ALL_ACCESS, modules.Put());
    if (error != ERROR_SUCCESS) {
        m_log.Error("Failed to open registry key for %s, Error: %d", kVnSharedModulesKey,
                    static_cast<int>(error));
        return;
    }
    // With a subkey name the tree goes together with the key itself.
    error = VnRuntime::RegDeleteTreeA(modules.Get(), shortName.c_str());
    if (error != ERROR_SUCCESS)
        m_log.Error("Failed to delete registry key %s, Error: %d", shortKey.c_str(), static_cast<int>(error));
}

void CVnSelfInstall::GrantPermissionToInstaller()
{
    if (m_installerFolder.empty()) {
        m_log.Warning("Couldn't get common files path, _GrantPermissionToInstaller() returns");
        return;
    }
    if (!VnPath::IsDirectory(m_installerFolder)) {
        m_log.Warning("Installer path doesn't exist, _GrantPermissionToInstaller() returns");
        return;
    }
    CVnPermissionsHelper helper(m_log);
    // Grants Everyone read-and-execute on the installer folder through the permissions helper; the
    // outcome is only logged.
    if (helper.GrantEveryone(m_installerFolder.c_str(), true, kVnReadAndExecute, false) == ERROR_SUCCESS)
        m_log.Detail("..Successfully set permission on %s", m_installerFolder.c_str());
    else
        m_log.Error("..Fail to set permission on %s", m_installerFolder.c_str());
}
