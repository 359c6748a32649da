// The versioned copy of the engine: installing it, finding the installed one, removing older ones.
#include "app/SelfInstall.h"

#include "cleanup/QueuedDeletions.h"
#include "platform/FilePrimitives.h"
#include "platform/FileReplace.h"
#include "platform/FileVersion.h"
#include "platform/Handles.h"
#include "platform/Path.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Name of the versioned copy inside each version folder, as opposed to the legacy executable.
constexpr char kVersionedExecutable[] = "VnInst.exe";
constexpr char kInstallDirValue[] = "Install Dir";
// Number of bytes read from "Install Dir". The buffer has one byte more, so a terminator always
// fits.
constexpr DWORD kInstallDirBytes = 260;

std::vector<std::string_view> SplitVersion(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

} // namespace

BOOL MyVnInstVersionIsNewer(const CLogger& log, const char* mine, const char* other)
{
    const std::vector<std::string_view> own = SplitVersion(mine ? mine : "");
    const std::vector<std::string_view> theirs = SplitVersion(other ? other : "");
    // Texts with no parts or with different part counts cannot be compared and return TRUE, for
    // example "1.2" against "1.2.3".
    if (own.empty() || own.size() != theirs.size()) {
        log.Error(
            "MyVnInstVersionIsNewer() unable to compare my version %s to %s - assuming my version newer",
            mine ? mine : "", other ? other : "");
        return TRUE;
    }
    for (size_t i = 0; i < own.size(); ++i) {
        const int a = std::atoi(std::string(own[i]).c_str());
        const int b = std::atoi(std::string(theirs[i]).c_str());
        if (a != b)
            return a > b ? TRUE : FALSE;
    }
    return FALSE;
}

std::string CVnSelfInstall::OwnVersion() const
{
    std::string version = ReadFileVersionText(m_modulePath.c_str());
    for (char& c : version)
        if (c == ',')
            c = '.';
    return version;
}

// The steps run in this order: the copy is placed first, Install Dir is written after it, and
// older folders are removed last. So the recorded folder holds VnInst.exe, and the folder just
// filled is the one RemovePreviousVersions keeps. A failure to remove older versions is logged,
// but the method still returns TRUE.
BOOL CVnSelfInstall::InstallSelf()
{
    const std::string version = OwnVersion();
    if (version.empty()) {
        m_log.Error("Unable to get current VnInst file version - cannot install myself");
        return FALSE;
    }
    if (m_installerFolder.empty()) {
        m_log.Error("Unable to get path to Program Files\\Common Files. Failed to build destination path to "
                    "install VnInst");
        m_log.Error("Unable to build base path for installation of VnInst");
        return FALSE;
    }
    const std::string folder = VnPath::Join(m_installerFolder, version);
    if (folder.size() >= MAX_PATH) {
        m_log.Error("Unable to append version %s to installed VnInst base path", version.c_str());
        return FALSE;
    }
    // Checked before anything is created, so an equal or newer installed engine leaves the disk
    // untouched.
    if (IsInstalledVersionCurrent()) {
        m_log.Warning("VnInst is already installed - not installing this version (%s)", version.c_str());
        return TRUE;
    }
    // An existing folder for this version is reused, and its VnInst.exe is replaced.
    if (VnPath::IsDirectory(folder)) {
        m_log.Warning("Folder for VnInst version %s already exists", version.c_str());
    } else {
        m_log.Detail("Creating folder %s to install VnInst to", folder.c_str());
        if (CreateDirectoryPath(folder.c_str()) != 0) {
            m_log.Error("Unable to create folder %s to install VnInst", folder.c_str());
            return FALSE;
        }
    }
    const std::string target = VnPath::Join(folder, kVersionedExecutable);
    if (target.size() >= MAX_PATH) {
        m_log.Error("Unable to build destination path to VnInst.exe");
        return FALSE;
    }
    if (const DWORD error = VnReplaceWithCopy(m_modulePath.c_str(), target.c_str())) {
        m_log.Error("Unable to copy %s to %s. Error: %d", m_modulePath.c_str(), target.c_str(),
                    static_cast<int>(error));
        return FALSE;
    }
    std::string previous;
    // Short-path migration runs only when an engine is already recorded in the settings key.
    if (GetInstalledVersion(previous))
        MigrateSharedModuleShortPath();

    char longPath[MAX_PATH];
    const DWORD length = GetLongPathNameA(target.c_str(), longPath, sizeof(longPath));
    if (length == 0 || length >= sizeof(longPath)) {
        m_log.Error("Unable to get long path of %s. Error: %d", target.c_str(),
                    static_cast<int>(GetLastError()));
        return FALSE;
    }
    // Install Dir is the long-form folder of the copy, whose last component GetInstalledVersion
    // reads back as the version.
    std::string installDir(VnPath::Parent(longPath));
    if (installDir.empty()) {
        m_log.Error(
            "Unable to remove filename from installed VnInst path for Install Dir setting in registry");
        installDir = longPath;
    }
    if (!WriteInstallSettings(installDir, version))
        return FALSE;
    m_log.Detail("VnInst installed to %s with Install Dir set in registry", installDir.c_str());
    if (!RemovePreviousVersions())
        m_log.Error("Unable to remove previous versions of VnInst.exe from client machine.");
    return TRUE;
}

BOOL CVnSelfInstall::GetInstalledVersion(std::string& version)
{
    const std::string keyPath = m_settingsKey + "\\InstallSettings";
    CHKey key;
    // Reads the 64-bit registry view explicitly, whatever the process's bitness.
    LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put());
    if (error == ERROR_FILE_NOT_FOUND) {
        m_log.Detail("VnInst is not currently installed.");
        return FALSE;
    }
    if (error != ERROR_SUCCESS) {
        m_log.Error("RegOpenKeyEx() failed. Error: %d. Unable to open VnInst InstallSettings key",
                    static_cast<int>(error));
        return FALSE;
    }
    // The stored text need not end in a zero: it is cut at the buffer's last byte.
    char folder[kInstallDirBytes + 1] = {};
    DWORD size = kInstallDirBytes;
    // A value longer than 260 bytes makes RegQueryValueExA fail with ERROR_MORE_DATA, which is
    // logged as a read failure.
    error = RegQueryValueExA(key.Get(), kInstallDirValue, nullptr, nullptr, reinterpret_cast<BYTE*>(folder),
                             &size);
    if (error == ERROR_FILE_NOT_FOUND) {
        m_log.Detail("VnInst is not currently installed (%s not set).", kInstallDirValue);
        return FALSE;
    }
    if (error != ERROR_SUCCESS) {
        m_log.Error(
            "RegQueryValueEx() failed. Error: %d. Unable to read current installed VnInst folder form "
            "registry",
            static_cast<int>(error));
        return FALSE;
    }
    // size counts the bytes written, so the zero goes right after them; the buffer's last byte
    // stays zero in any case.
    folder[size < kInstallDirBytes ? size : kInstallDirBytes] = '\0';
    std::string installDir = folder;
    while (!installDir.empty() && installDir.back() == '\\')
        installDir.pop_back();
    const std::string executable = VnPath::Join(installDir, kVersionedExecutable);
    if (executable.size() >= MAX_PATH) {
        m_log.Error("Unable to build full path to currently installed VnInst. PathAppend() failed. Error: %d",
                    static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
        return FALSE;
    }
    // A recorded folder without VnInst.exe counts as not installed.
    if (!VnPath::IsFile(executable)) {
        m_log.Warning(
            "VnInst.exe does not exist in the expected path %s. PathFileExists() returned FALSE. Error: %d",
            installDir.c_str(), static_cast<int>(GetLastError()));
        return FALSE;
    }
    version = VnPath::FileName(installDir);
    return TRUE;
}

BOOL CVnSelfInstall::IsInstalledVersionCurrent()
{
    std::string installed;
    if (!GetInstalledVersion(installed))
        return FALSE;
    // TRUE when the installed version is equal or newer. Versions that cannot be compared count as
    // mine newer, so the engine is installed again.
    return MyVnInstVersionIsNewer(m_log, OwnVersion().c_str(), installed.c_str()) ? FALSE : TRUE;
}

// Deletes every subfolder of the installer folder, whatever its name, except the one named exactly
// like the running version. A failed deletion is logged and does not change the result.
BOOL CVnSelfInstall::RemovePreviousVersions()
{
    if (m_installerFolder.empty()) {
        m_log.Error("Unable to get base path for previous installations of VnInst");
        return FALSE;
    }
    const std::string pattern = VnPath::Join(m_installerFolder, "*");
    if (pattern.size() >= MAX_PATH) {
        m_log.Error("Unable to append wildcard to base VnInst installation path to search for subfolders");
        return FALSE;
    }
    const std::string own = OwnVersion();
    if (own.empty()) {
        m_log.Error("Unable to get my file version");
        return FALSE;
    }
    WIN32_FIND_DATAA found;
    CFindHandle search(FindFirstFileA(pattern.c_str(), &found));
    // A missing installer folder or no match at all counts as nothing to remove.
    if (!search) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            m_log.Detail("No previous versions of VnInst found. Nothing to remove.");
            return TRUE;
        }
        m_log.Error("FindFirstFile() failed. Error: %d", static_cast<int>(error));
        return FALSE;
    }
    do {
        const bool folder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (!folder || !strcmp(found.cFileName, ".") || !strcmp(found.cFileName, "..") ||
            own == found.cFileName)
            continue;
        const std::string path = VnPath::Join(m_installerFolder, found.cFileName);
        m_log.Detail("Directory %s found in %s. Removing...", found.cFileName, m_installerFolder.c_str());
        if (VnDeleteLoggingQueued(m_log, DeleteDirectoryTree, path.c_str(), TRUE))
            m_log.Detail("Removed VnInst version %s - deleted folder %s", found.cFileName, path.c_str());
        else
            m_log.Error("Failed to delete VnInst version %s", found.cFileName);
    } while (FindNextFileA(search.Get(), &found));
    // The loop ends only when FindNextFileA fails, so its error is read at once;
    // ERROR_NO_MORE_FILES is the normal end.
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
        m_log.Error("FindNextFile() failed. Error: %d", static_cast<int>(error));
        return FALSE;
    }
    return TRUE;
}
