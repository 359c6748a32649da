#include "platform/InstallerFolder.h"

#include "platform/DirectoryTree.h"
#include "platform/FolderSecurity.h"
#include "platform/Path.h"
#include "platform/SecurityAttributes.h"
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
    if (!GetInstallerFolder(folder))
        return ERROR_PATH_NOT_FOUND;
    if (VnPath::IsDirectory(folder))
        return ERROR_SUCCESS;
    CVnSecurityAttributes security(VnFolderSddl(VnFolderReaders::Users));
    if (!security.Get())
        return security.Error();
    return CreateDirectoryTreeA(folder, security.Get());
}
