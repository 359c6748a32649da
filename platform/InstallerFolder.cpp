#include "platform/InstallerFolder.h"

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
