#include "inf/InfFile.h"
#include "inf/ops/FileOpsText.h"
#include "inf/ops/FolderLevels.h"
#include "platform/FilePrimitives.h"
#include "platform/HeldLevels.h"
#include "platform/PathLinks.h"
#include "platform/Path.h"
#include "platform/StepClock.h"

namespace {

// Where a line places its file. A target-file line installed the destination itself, so its
// uninstallation removes that file too, not <destination>\<name>.
std::string RenCopyTarget(const char* destination, const char* fileName)
{
    return VnIsTargetFileForm(destination) ? std::string(destination) : VnPath::Join(destination, fileName);
}

} // namespace

DWORD CInfFile::_RenCopy(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_RenCopy()");
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_RenCopy() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Processing section [%s]", section);
    DWORD result = ERROR_SUCCESS;
    {
        CVnTargetFoldersScope copies(m_targetFolders);
        CVnHeldLevelsScope levels;
        result = _BrowseSection(section, static_cast<LineHandler>(&CInfFile::_DoRenameCopy), installType);
    }
    m_log.Detail("CInfFile::_RenCopy() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_DoRenameCopy(const char* fileName, const char* destination, ULONG_PTR installType,
                              INFCONTEXT*)
{
    m_log.Detail("In CInfFile::_DoRenameCopy()");
    if (!fileName || !*fileName || !destination || !*destination) {
        m_log.Error("Parameters to CInfFile::_DoRenameCopy() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    // The source is a file of the working folder, never one reached through a path; the target is
    // never placed relative to the current folder.
    if (!VnIsPlainName(fileName) || !VnIsFullPath(destination)) {
        m_log.Error("..%s is not a file name of the working folder, or %s is no full path. "
                    "CInfFile::_DoRenameCopy() returns %d",
                    fileName, destination, static_cast<int>(ERROR_INVALID_PARAMETER));
        return ERROR_INVALID_PARAMETER;
    }
    // Too long for the file functions: nothing is created or deleted for a file that cannot be placed.
    std::string target = RenCopyTarget(destination, fileName);
    if (VnPath::Join(m_workingFolder, fileName).size() >= MAX_PATH || target.size() >= MAX_PATH) {
        m_log.Error("..Path of %s or %s is too long. CInfFile::_DoRenameCopy() returns %d", fileName,
                    target.c_str(), static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
        return ERROR_FILENAME_EXCED_RANGE;
    }
    DWORD flags = static_cast<DWORD>(installType);
    if (flags & (VN_INSTALL | VN_FACTORY_INSTALL | VN_FACTORY_PREP)) {
        const DWORD result = _RenameMoveFileEx(m_workingFolder.c_str(), destination, fileName, flags);
        if (result == ERROR_SUCCESS)
            m_placedItems.push_back(target);
        return result;
    }

    m_log.Detail("..We are uninstalling the file");
    VnDeleteFile(target.c_str());
    m_log.Detail(
        "..Add a cleanup entry irrespective of whether file or folderis already successfully deleted");
    if (m_cleanup)
        m_cleanup->Record(m_appId.c_str(), target.c_str(), VnCleanupEntry::Delete());
    return ERROR_SUCCESS;
}

DWORD CInfFile::_RenameMoveFileEx(const char* sourceFolder, const char* destination, const char* fileName,
                                  DWORD installType)
{
    m_log.Detail("_RenameMoveFileEx: Trying to rename move file %s %s to %s, insType = 0x%x", fileName,
                 sourceFolder, destination, static_cast<unsigned>(installType));
    std::string source = VnPath::Join(sourceFolder, fileName);
    bool fileForm = VnIsTargetFileForm(destination);
    std::string folder = fileForm ? std::string(VnPath::Parent(destination)) : std::string(destination);
    std::string target = RenCopyTarget(destination, fileName);
    const DWORD before = _PrepareTarget(target);
    const bool existingFile = before != INVALID_FILE_ATTRIBUTES && !(before & FILE_ATTRIBUTE_DIRECTORY);
    DWORD created = VnFileOnFolderPath(folder).empty() ? VnWide::CreateDirectoryPath(folder.c_str())
                                                       : static_cast<DWORD>(ERROR_DIRECTORY);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) {
        m_log.Error("_RenameMoveFileEx: Failed to call SHCreateDirectory, error code = %d",
                    static_cast<int>(created));
        // As for a failed copy: the file the script names is not installed.
        if (installType == VN_INSTALL)
            SetResult(VNINF_FAILURE);
        return ERROR_SUCCESS;
    }
    if (!(installType & (VN_FACTORY_INSTALL | VN_FACTORY_PREP)) && existingFile &&
        !_RemoveRenCopyTarget(source, target, folder, fileName))
        return ERROR_SUCCESS;
    _CopyRenCopyTarget(source, target, fileName, sourceFolder, installType);
    if (installType == VN_INSTALL && IsExistingFile(target.c_str()))
        _OutlastQueuedRestartWork(source, target);
    m_log.Detail("CInfFile::_RenameMoveFileEx() returns %d", static_cast<int>(ERROR_SUCCESS));
    return ERROR_SUCCESS;
}

// Deletes the old target; one in use is renamed beside itself and deleted at the next restart.
// False when the new file can only arrive at the next restart (that has then been arranged).
bool CInfFile::_RemoveRenCopyTarget(const std::string& source, const std::string& target,
                                    const std::string& folder, const char* fileName)
{
    DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    m_log.Detail("_RenameMoveFileEx: dest file %s exists", target.c_str());
    if (VnDeleteFile(target.c_str()))
        return true;
    const DWORD deleteError = GetLastError();
    // Behind a link every later step (a name beside it, a move, a restart entry) would be refused too:
    // nothing is made there.
    if (deleteError == kVnErrorLinkInPath) {
        m_log.Error("_RenameMoveFileEx: %s is not replaced: a folder above it is a link", target.c_str());
        SetResult(VNINF_FAILURE);
        return false;
    }
    m_log.Warning("_RenameMoveFileEx: DeleteFile fails (Error: %d)", static_cast<int>(deleteError));
    char aside[MAX_PATH] = {};
    // The name set aside is one the section did not place.
    m_targetFolders.Forget(target);
    // GetTempFileNameA needs room for its own 14 characters after the folder.
    if (folder.size() >= MAX_PATH - 14 || !GetTempFileNameA(folder.c_str(), fileName, 0, aside)) {
        m_log.Error("_RenameMoveFileEx: Failed to rename file %s to %s, error code = %d", target.c_str(), "",
                    static_cast<int>(GetLastError()));
        SetResult(VNINF_FAILURE);
        return false;
    }
    if (VnMoveFileNow(target.c_str(), aside, MOVEFILE_REPLACE_EXISTING)) {
        m_journal.KeptAside(target, aside);
        if (!MoveFileOnRestart(aside, nullptr, TRUE))
            m_log.Warning("_RenameMoveFileEx: %s stays: it cannot be deleted on restart (Error: %d)", aside,
                          static_cast<int>(GetLastError()));
        return true;
    }
    m_log.Error("_RenameMoveFileEx: Failed to rename file %s to %s, error code = %d", target.c_str(), aside,
                static_cast<int>(GetLastError()));
    _ReplaceRenCopyTargetAtRestart(source, target, aside);
    return false;
}

// The target can be neither deleted nor renamed: the new file waits under the temporary name and
// takes the target's place at the next restart.
void CInfFile::_ReplaceRenCopyTargetAtRestart(const std::string& source, const std::string& target,
                                              const char* aside)
{
    std::vector<std::string> refused;
    if (!VnMoveAtRestart(target.c_str(), nullptr, 0, &refused)) {
        m_log.Error(
            "_RenameMoveFileEx: Failed to call MoveFileEx to remove file %s on restart, error code = %d",
            target.c_str(), static_cast<int>(GetLastError()));
        for (const std::string& why : refused)
            m_log.Error("..Nothing is queued for the restart: %s", why.c_str());
        VnDeleteFile(aside);
        SetResult(VNINF_FAILURE);
        return;
    }
    if (!CopyFileA(source.c_str(), aside, FALSE)) {
        m_log.Error("_RenameMoveFileEx: Failed to CopyFile from %s to %s, error code = %d", source.c_str(),
                    aside, static_cast<int>(GetLastError()));
        VnDeleteFile(aside);
        SetResult(VNINF_FAILURE);
        return;
    }
    if (!VnMoveAtRestart(aside, target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        m_log.Error(
            "_RenameMoveFileEx: Failed to call MoveFileEx to copy file from %s to %s on restart, error "
            "code = %d",
            aside, target.c_str(), static_cast<int>(GetLastError()));
        SetResult(VNINF_FAILURE);
        return;
    }
    if (_InstallOcx(target.c_str(), TRUE, TRUE) == ERROR_SUCCESS) {
        m_log.Error("REBOOT REQUIRED: copy of file to \"%s\" delayed until reboot", target.c_str());
        SetResult(VNINF_REBOOT_REQUIRED);
    } else {
        SetResult(VNINF_REGISTRATION_FAILED);
    }
}

void CInfFile::_CopyRenCopyTarget(const std::string& source, const std::string& target, const char* fileName,
                                  const char* sourceFolder, DWORD installType)
{
    if (m_config.ldFlag || !(installType & VN_FACTORY_INSTALL)) {
        m_log.Detail("_RenameMoveFileEx: Copy file from %s to %s", source.c_str(), target.c_str());
        CVnStepScope copying(VnStep::Copying);
        // Outside a factory run the target is gone by now: the copy makes a new file, and never writes
        // into one someone put at that name meanwhile (it fails instead).
        const BOOL failIfExists = !(installType & (VN_FACTORY_INSTALL | VN_FACTORY_PREP));
        if (!CopyFileA(source.c_str(), target.c_str(), failIfExists) && installType == VN_INSTALL) {
            m_log.Error("..Reduce restart: Failed to CopyFile from %s to %s, error code = %d", source.c_str(),
                        target.c_str(), static_cast<int>(GetLastError()));
            // The file the script names is not installed: the run must not pass for a success.
            SetResult(VNINF_FAILURE);
            return;
        }
    }
    if ((installType & VN_INSTALL) && !(installType & VN_FACTORY_PREP) &&
        _InstallOcx(target.c_str(), TRUE, FALSE) != ERROR_SUCCESS)
        SetResult(VNINF_REGISTRATION_FAILED);
    if (installType & VN_FACTORY_PREP)
        RecordCopiedFile(fileName, sourceFolder);
}
