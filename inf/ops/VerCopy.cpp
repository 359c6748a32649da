#include "inf/InfFile.h"
#include "cleanup/QueuedDeletions.h"
#include "inf/ops/FileOpsText.h"
#include "inf/ops/FolderLevels.h"
#include "platform/FilePrimitives.h"
#include "platform/FolderSecurity.h"
#include "platform/HeldLevels.h"
#include "platform/Path.h"
#include "platform/FileVersion.h"
#include "platform/StepClock.h"

#include <vector>

DWORD CInfFile::_VerCopy(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_VerCopy()");
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_VerCopy() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Processing section [%s]", section);
    DWORD result = ERROR_SUCCESS;
    {
        CVnHeldLevelsScope levels;
        result = _BrowseSection(section, static_cast<LineHandler>(&CInfFile::_DoVersionCopy), installType);
    }
    m_log.Detail("CInfFile::_VerCopy() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_DoVersionCopy(const char* fileName, const char* base, ULONG_PTR installType, INFCONTEXT*)
{
    m_log.Detail("In CInfFile::_DoVersionCopy()");
    if (!fileName || !*fileName || !base || !*base) {
        m_log.Error("Parameters to CInfFile::_DoVersionCopy() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to do version based (un)install to %s for file %s", fileName, base);
    // The file folder is deleted whole on uninstallation: a name with a path, one without a stem or
    // a relative base would make it a folder outside the base, the base itself or anywhere.
    if (!VnIsPlainName(fileName) || VnFileStem(fileName).empty() || !VnIsFullPath(base)) {
        m_log.Error("..File name %s is not a plain file name with a stem, or base %s is no full path. "
                    "CInfFile::_DoVersionCopy() returns %d",
                    fileName, base, static_cast<int>(ERROR_INVALID_PARAMETER));
        return ERROR_INVALID_PARAMETER;
    }
    DWORD result = (installType & VN_INSTALL) ? _InstallVersionedFile(fileName, base)
                                              : _UninstallVersionedFile(fileName, base);
    m_log.Detail("CInfFile::_DoVersionCopy() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_InstallVersionedFile(const char* fileName, const char* base)
{
    m_log.Detail("..We are installing the file");
    std::string source = VnPath::Join(m_workingFolder, fileName);
    std::string stem(VnFileStem(fileName));
    std::string version;
    if (!_GetFileVersionAsString(source.c_str(), version)) {
        m_log.Error("..Error getting file version for %s as string. CInfFile::_DoVersionCopy() returns %d",
                    source.c_str(), static_cast<int>(ERROR_INVALID_PARAMETER));
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Successfully got version(%s) of %s", version.c_str(), source.c_str());

    std::string latest;
    if (_MadeNewFileFolder(base, stem, version, fileName) ||
        !_GetLatestVersionDirectory(stem.c_str(), base, latest)) {
        m_log.Detail("..There are no version directories for file %s under %s. Copying directly", fileName,
                     base);
        return _PlaceNewVersion(source, base, stem, version, fileName);
    }
    std::string installed = VnPath::Join(VnPath::Join(VnPath::Join(base, stem), latest), fileName);
    int sourceWeight = 0;
    int folderWeight = 0;
    _GetVersionWeights(version.c_str(), &sourceWeight, latest.c_str(), &folderWeight);
    if (sourceWeight == folderWeight) {
        _ReplaceSameVersionFile(source, installed, version);
        return ERROR_SUCCESS;
    }
    if (folderWeight < sourceWeight) {
        m_log.Detail("..Destination version is less than source version. Copying file");
        return _PlaceNewVersion(source, base, stem, version, fileName);
    }
    m_log.Detail("..Destination version is equal or greater than source version. Not Copying file");
    if (IsExistingFile(installed.c_str())) {
        _OutlastQueuedRestartWork(installed, installed);
        m_copiedFiles.push_back(installed);
    }
    return ERROR_SUCCESS;
}

// The folder is named for the source's version; the file in it may still be another build.
void CInfFile::_ReplaceSameVersionFile(const std::string& source, const std::string& installed,
                                       const std::string& version)
{
    m_log.Detail("..Both versions are equal. Trying to get actual file version");
    // A file another account put there is not kept for its version.
    const bool there =
        _ClearForeignTarget(installed, GetFileAttributesA(installed.c_str())) != INVALID_FILE_ATTRIBUTES;
    std::string actual;
    bool readable = there && _GetFileVersionAsString(installed.c_str(), actual) != FALSE;
    int sourceWeight = 0;
    int actualWeight = 0;
    if (readable)
        _GetVersionWeights(version.c_str(), &sourceWeight, actual.c_str(), &actualWeight);
    if (!readable)
        m_log.Detail("..There was an error getting version of %s as string", installed.c_str());
    else if (sourceWeight != actualWeight)
        m_log.Detail("..Versions are not the same. Copying file");
    if (!readable || sourceWeight != actualWeight) {
        m_journal.FileReplaced(installed);
        _MoveFileEx(source.c_str(), installed.c_str(), TRUE);
    } else {
        _OutlastQueuedRestartWork(source, installed);
    }
    m_copiedFiles.push_back(installed);
}

// The line fails only when the version folder could not be made: the file is not installed then.
// A failed move has already become a replacement at the next restart.
DWORD CInfFile::_PlaceNewVersion(const std::string& source, const char* base, const std::string& stem,
                                 const std::string& version, const char* fileName)
{
    size_t placed = m_copiedFiles.size();
    DWORD result = _CreateVerDirAndMoveFile(source.c_str(), base, stem.c_str(), version.c_str(), fileName);
    return m_copiedFiles.size() > placed ? ERROR_SUCCESS : result;
}

DWORD CInfFile::_UninstallVersionedFile(const char* fileName, const char* base)
{
    m_log.Detail("..We are uninstalling the file");
    std::string stem(VnFileStem(fileName));
    std::string fileFolder = VnPath::Join(base, stem);
    std::string latest;
    std::string versionFolder;
    if (_GetLatestVersionDirectory(stem.c_str(), base, latest)) {
        versionFolder = VnPath::Join(fileFolder, latest);
        std::string installed = VnPath::Join(versionFolder, fileName);
        if (_InstallOcx(installed.c_str(), FALSE, FALSE) != ERROR_SUCCESS)
            SetResult(VNINF_REGISTRATION_FAILED);
        // Deleted through the folder the hold keeps; a file in use takes the way that queues it.
        if (!VnDeleteFile(installed.c_str()))
            VnDeleteLoggingQueued(m_log, DeleteMatchingFiles, installed.c_str(), FALSE);
    } else {
        m_log.Warning(
            "..Warning! There is some problem. We are trying to find the latest version directory of "
            "file %s in base path %s to delete it and unregister it if needed. But no directory was "
            "found",
            fileName, base);
    }
    m_log.Detail("..Deleting directory %s", fileFolder.c_str());
    // The usual layout, one version folder that held the one file, goes without walking the tree;
    // anything else there (other versions, a file in use, a read-only folder) is left to the walk.
    if (versionFolder.empty() || !VnRemoveFolder(versionFolder.c_str()) ||
        !VnRemoveFolder(fileFolder.c_str()))
        VnDeleteLoggingQueued(m_log, DeleteDirectoryTree, fileFolder.c_str(), TRUE);
    m_log.Detail(
        "..Add a cleanup entry irrespective of whether file or folderis already successfully deleted");
    if (m_cleanup)
        m_cleanup->Record(m_appId.c_str(), fileFolder.c_str(), VnCleanupEntry::Delete());
    return ERROR_SUCCESS;
}

BOOL CInfFile::_GetFileVersionAsString(const char* path, std::string& version)
{
    m_log.Detail("In CInfFile::_GetFileVersionAsString()");
    VnVersionFailure failure = VnVersionFailure::None;
    version = ReadFileVersionText(path, &failure);
    const int error = static_cast<int>(GetLastError());
    switch (failure) {
    case VnVersionFailure::Size:
        m_log.Error("Could not get version info size for file %s. Error: %d", path, error);
        return FALSE;
    case VnVersionFailure::Info:
        m_log.Error("..Could not get file version info for %s. Error: %d", path, error);
        return FALSE;
    case VnVersionFailure::Query:
        m_log.Error("..Failed querying file version for %s. Error: %d", path, error);
        return FALSE;
    case VnVersionFailure::None:
        break;
    }
    m_log.Detail("CInfFile::_GetFileVersionAsString() returns with version: %s", version.c_str());
    return !version.empty();
}

BOOL CInfFile::_GetLatestVersionDirectory(const char* stem, const char* base, std::string& latest)
{
    m_log.Detail("In CInfFile::_GetLatestVersionDirectory()");
    latest.clear();
    if (!VnPath::IsDirectory(base)) {
        m_log.Detail("..Base path %s doesnt exist - we cannot get the latest version directory for %s", base,
                     stem);
        return FALSE;
    }
    std::string pattern = VnPath::Join(VnPath::Join(base, stem), "*,*,*,*");
    WIN32_FIND_DATAA match{};
    CFindHandle find(pattern.size() < MAX_PATH ? FindFirstFileA(pattern.c_str(), &match)
                                               : INVALID_HANDLE_VALUE);
    if (!find) {
        m_log.Detail(
            "..Path %s doesn't exist - cannot get latest version directory. Error: %d", pattern.c_str(),
            static_cast<int>(pattern.size() < MAX_PATH ? GetLastError() : ERROR_FILENAME_EXCED_RANGE));
        return FALSE;
    }
    do {
        if (match.dwFileAttributes != FILE_ATTRIBUTE_DIRECTORY || !match.cFileName[0])
            continue;
        m_log.Detail("..Processing folder with name: %s", match.cFileName);
        if (latest.empty())
            latest = match.cFileName;
        else
            _CopyIfGreaterVer(match.cFileName, latest);
    } while (FindNextFileA(find.Get(), &match));
    m_log.Detail("CInfFile::_GetLatestVersionDirectory() returns %d with latest version as %s",
                 !latest.empty(), latest.c_str());
    return !latest.empty();
}

void CInfFile::_CopyIfGreaterVer(const std::string& candidate, std::string& current)
{
    m_log.Detail("..NewVer = %s, CurrVer = %s", candidate.c_str(), current.c_str());
    int candidateWeight = 0;
    int currentWeight = 0;
    _GetVersionWeights(candidate.c_str(), &candidateWeight, current.c_str(), &currentWeight);
    if (current.empty() || candidateWeight > currentWeight)
        current = candidate;
    m_log.Detail("CInfFile::_CopyIfGreaterVer returning with NewVer = %s, CurrVer = %s", candidate.c_str(),
                 current.c_str());
}

void CInfFile::_GetVersionWeights(const char* versionA, int* weightA, const char* versionB, int* weightB)
{
    VnVersionWeights(versionA, weightA, versionB, weightB);
    if (!*versionA || !*versionB)
        m_log.Detail("One of the versions is empty. Returning %s=%d, %s=%d", versionA, *weightA, versionB,
                     *weightB);
    else
        m_log.Detail("CInfFile::_GetVersionWeights() returning %s=%d, %s=%d", versionA, *weightA, versionB,
                     *weightB);
}

DWORD CInfFile::_CreateVerDirAndMoveFile(const char* source, const char* base, const char* stem,
                                         const char* version, const char* fileName)
{
    m_log.Detail(
        "..Tring to create folder under base %s (subfolder: %s) for file %s with version %s and then "
        "move %s to there",
        base, stem, fileName, version, source);
    std::string fileFolder = VnPath::Join(base, stem);
    std::string folder = VnPath::Join(fileFolder, version);
    std::string installed = VnPath::Join(folder, fileName);
    if (installed.size() >= MAX_PATH) {
        m_log.Error("Unable to create directory %s for moving file %s. Error: %d", folder.c_str(), source,
                    static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
        return ERROR_FILENAME_EXCED_RANGE;
    }
    if (!_MakeFolderLevel(fileFolder) || !_MakeFolderLevel(folder)) {
        if (DWORD error = _MakeVersionFolderPath(folder, source); error != ERROR_SUCCESS)
            return error;
    }
    m_log.Detail("..Successfully created directory %s", folder.c_str());
    _JournalPlacement(installed);
    DWORD result = _MoveFileEx(source, installed.c_str(), TRUE);
    m_copiedFiles.push_back(installed);
    return result;
}

// A file folder this run has just made holds no version folders: its creation answers what a search
// of it would, and under Wine the search of a name the base lacks reads the whole base once more.
// A path too long to place makes nothing: the placement reports it.
bool CInfFile::_MadeNewFileFolder(const char* base, const std::string& stem, const std::string& version,
                                  const char* fileName)
{
    const std::string fileFolder = VnPath::Join(base, stem);
    return VnPath::Join(VnPath::Join(fileFolder, version), fileName).size() < MAX_PATH &&
           _MadeFolder(fileFolder);
}

bool CInfFile::_MadeFolder(const std::string& folder)
{
    const CVnStepScope step(VnStep::Folders);
    if (!VnCreateHeldProductFolder(folder.c_str()))
        return false;
    m_journal.FolderCreated(folder);
    return true;
}

// The usual place, below a base that is there: under Wine every lookup of a name the base lacks reads
// the whole base, which holds a folder for each file, so the folder is made without looking first.
// False when the level is neither made nor a folder already; nothing in the way is deleted.
bool CInfFile::_MakeFolderLevel(const std::string& level)
{
    return _MadeFolder(level) || (GetLastError() == ERROR_ALREADY_EXISTS && VnPath::IsDirectory(level));
}

// Any other place (no base yet, a file in the way) looks at every level of the folder first.
DWORD CInfFile::_MakeVersionFolderPath(const std::string& folder, const char* source)
{
    std::string file = VnFileOnFolderPath(folder);
    if (!file.empty()) {
        m_log.Error("Unable to create directory %s for moving file %s: %s is a file. Error: %d",
                    folder.c_str(), source, file.c_str(), static_cast<int>(ERROR_DIRECTORY));
        return ERROR_DIRECTORY;
    }
    _JournalMissingFolders(folder);
    if (CreateDirectoryPath(folder.c_str()) != 0 && !VnCreateProductFolder(folder.c_str())) {
        DWORD error = GetLastError();
        m_log.Error("Unable to create directory %s for moving file %s. Error: %d", folder.c_str(), source,
                    static_cast<int>(error));
        return error ? error : ERROR_CANNOT_MAKE;
    }
    return ERROR_SUCCESS;
}
