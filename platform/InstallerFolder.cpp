/*
 * Both functions find the Common Files folder through GetShellFolderPath and build
 * Varnex\Installer under it; only the second creates missing levels, through
 * VnCreateOwnFolderPath.
 */
#include "platform/InstallerFolder.h"

#include "platform/FolderSecurity.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"

#include <shlobj.h>

bool GetInstallerFolder(std::string& folder)
{
    std::string common;
    if (!GetShellFolderPath(CSIDL_PROGRAM_FILES_COMMON, common))
        return false;
    folder = VnPath::Join(common, "Varnex\\Installer");
    return true;
}

DWORD CreateInstallerFolder(std::string& folder)
{
    std::string common, refusal;
    // Without Common Files there is nothing to build under, so a path error is returned.
    if (!GetShellFolderPath(CSIDL_PROGRAM_FILES_COMMON, common))
        return ERROR_PATH_NOT_FOUND;
    return VnCreateOwnFolderPath(common, {"Varnex", "Installer"}, VnFolderReaders::Users, folder, refusal);
}
