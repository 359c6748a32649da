/*
 * Handles a section of folders to delete, where each line names a folder and a parent flag. A
 * folder that exists is not deleted now; it is recorded in the cleanup list under this script's
 * application id.
 */
#include "inf/InfFile.h"
#include "inf/ops/FileOpsText.h"
#include "platform/Path.h"

DWORD CInfFile::_ProcessDelFolders(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_ProcessDelFolders()");
    if (!section || !*section) {
        m_log.Error("Parameters to CInfFile::_ProcessDelFolders() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..We are trying to delete all folders listed under section [%s]", section);
    if (installType & VN_INSTALL)
        m_log.Warning(
            "..Warning! Folder deletion is happening durning installation. But this might be a requirement "
            "of the inf author, so continuing..");
    // The cast fits _DoDelFolder to the LineHandler type _BrowseSection takes; each line's key is
    // the folder and its value the parent flag.
    DWORD result = _BrowseSection(section, static_cast<LineHandler>(&CInfFile::_DoDelFolder), installType);
    m_log.Detail("CInfFile::_ProcessDelFolders() returns %d", static_cast<int>(result));
    return result;
}

// Only records: the cleanup run deletes the folder once the engine has exited.
DWORD CInfFile::_DoDelFolder(const char* folder, const char* withParents, ULONG_PTR, INFCONTEXT*)
{
    m_log.Detail("In CInfFile::_DoDelFolder()");
    // A line without a flag is refused, not read as 0.
    if (!folder || !*folder || !withParents || !*withParents) {
        m_log.Error("Parameters to CInfFile::_DoDelFolder() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    // The cleanup run resolves a relative path against its own current folder: never record one.
    if (!VnIsFullPath(folder)) {
        m_log.Error("..Folder %s is no full path. CInfFile::_DoDelFolder() returns %d", folder,
                    static_cast<int>(ERROR_INVALID_PARAMETER));
        return ERROR_INVALID_PARAMETER;
    }
    // A folder that is already gone is not an error, and nothing is recorded for it.
    if (!VnPath::IsDirectory(folder)) {
        m_log.Warning("..Folder %s does not exist. Nothing to delete", folder);
        return ERROR_SUCCESS;
    }
    m_log.Detail("..Folder %s exists. Setting it up for deletion in cleanup.ini", folder);
    VnCleanupEntry kind = VnCleanupEntry::Delete();
    // Only the flag's first char counts: a value starting with 1, such as 10, also asks for the
    // parent; any other value deletes the folder alone.
    if (withParents[0] == '1') {
        m_log.Detail(
            "..The parent folder of %s is also being asked to be deleted, only if empty. Setting entry in "
            "cleanup.ini",
            folder);
        kind = VnCleanupEntry::DeleteWithParent();
    }
    // Without a cleanup list nothing is recorded, yet the line still reports success.
    if (m_cleanup)
        m_cleanup->Record(m_appId.c_str(), folder, kind);
    return ERROR_SUCCESS;
}
