#include "inf/InfFile.h"
#include "inf/ops/FileOpsText.h"
#include "inf/ops/FolderLevels.h"
#include "platform/FilePrimitives.h"
#include "platform/Handles.h"
#include "platform/Path.h"

#include <cstring>

DWORD CInfFile::_ProcessCopyFullFolder(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_ProcessCopyFullFolder()");
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_ProcessCopyFullFolder() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Processing section [%s]", section);
    DWORD result =
        _BrowseSection(section, static_cast<LineHandler>(&CInfFile::_DoFullFolderCopy), installType);
    m_log.Detail("CInfFile::_ProcessCopyFullFolder() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_DoFullFolderCopy(const char* folderName, const char* parentId, ULONG_PTR, INFCONTEXT*)
{
    m_log.Detail("In CInfFile::_DoFullFolderCopy()");
    if (!folderName || !*folderName || !parentId || !*parentId) {
        m_log.Error("Parameters to CInfFile::_DoFullFolderCopy() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    // The folder moved away is one of the working folder's, never one reached through a path.
    if (!VnIsPlainName(folderName)) {
        m_log.Error(
            "..%s is not a folder name of the working folder. CInfFile::_DoFullFolderCopy() returns %d",
            folderName, static_cast<int>(ERROR_INVALID_PARAMETER));
        return ERROR_INVALID_PARAMETER;
    }
    std::string parent;
    DWORD result = _ResolveCopyFullFolderParent(parentId, parent);
    if (result != ERROR_SUCCESS)
        return result;
    std::string source = VnPath::Join(m_workingFolder, folderName);
    std::string target = VnPath::Join(parent, folderName);
    // Room for the names inside the folders too is checked file by file; these two must fit.
    if (source.size() >= MAX_PATH || target.size() >= MAX_PATH) {
        m_log.Error("..Path of folder %s under \"%s\" is too long. CInfFile::_DoFullFolderCopy() returns %d",
                    folderName, parent.c_str(), static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
        return ERROR_FILENAME_EXCED_RANGE;
    }
    // A file standing where a level of the parent must be is kept, and the parent cannot be made.
    if (!VnFileOnFolderPath(parent).empty() ||
        VnWide::CreateDirectoryPath(parent.c_str()) == ERROR_CANNOT_MAKE) {
        m_log.Error("Unable to create folder \"%s\" to copy contents of source folder \"%s\". Error: %d",
                    parent.c_str(), source.c_str(), static_cast<int>(ERROR_CANNOT_MAKE));
        return ERROR_CANNOT_MAKE;
    }
    _ClearCopyFullFolderTarget(target);
    result = _MoveOrCopyFolder(source, target);
    if (result == ERROR_SUCCESS)
        m_placedItems.push_back(target);
    m_log.Detail("CInfFile::_DoFullFolderCopy() returns %d", static_cast<int>(result));
    return result;
}

// Field 1 is a directory ID of the script. Text that is not a number, or an ID the script never
// set, would leave a path relative to whatever the current folder is: the line fails instead.
DWORD CInfFile::_ResolveCopyFullFolderParent(const char* parentId, std::string& parent)
{
    uint32_t id = 0;
    if (!VnParseDirectoryId(parentId, &id)) {
        m_log.Error("..CopyFullFolder destination \"%s\" is not a decimal directory ID. "
                    "CInfFile::_DoFullFolderCopy() "
                    "returns %d",
                    parentId, static_cast<int>(ERROR_INVALID_PARAMETER));
        return ERROR_INVALID_PARAMETER;
    }
    if (_FindDirectoryId(id, parent))
        return ERROR_SUCCESS;
    parent = parentId;
    m_log.Error("..CopyFullFolder destination \"%s\" is not a directory ID of this script. "
                "CInfFile::_DoFullFolderCopy() returns %d",
                parentId, static_cast<int>(ERROR_PATH_NOT_FOUND));
    return ERROR_PATH_NOT_FOUND;
}

void CInfFile::_ClearCopyFullFolderTarget(const std::string& target)
{
    bool existed = VnPath::Exists(target);
    if (existed)
        m_log.Warning("Destination path  \"%s\" for CopyFullFolder exists. Deleting...", target.c_str());
    if (!VnDeleteDirectoryA(target.c_str(), TRUE)) {
        m_log.Warning("VnDeleteDirectoryA() failed to remove: %s", target.c_str());
        if (!DeleteFileA(target.c_str()))
            m_log.Warning("DeleteFile() failed. (Error: %d) Path was not removed: \"%s\"",
                          static_cast<int>(GetLastError()), target.c_str());
    }
    if (VnPath::Exists(target))
        m_log.Warning("Deletion of destination path was unsuccessful - path still exists: \"%s\"",
                      target.c_str());
    if (existed) {
        m_log.Detail("Waiting on destination path \"%s\" deletion...", target.c_str());
        m_sleep(1000);
    }
}

DWORD CInfFile::_MoveOrCopyFolder(const std::string& source, const std::string& target)
{
    if (m_moveFileEx(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        m_log.Detail("Moved contents of source folder \"%s\" to destination folder \"%s\"", source.c_str(),
                     target.c_str());
        return ERROR_SUCCESS;
    }
    m_log.Warning("::MoveFileEx() failed. (Error: %d) Attempting to copy folder...",
                  static_cast<int>(GetLastError()));
    if (_DoFolderCopy(source + "\\", target + "\\") == ERROR_SUCCESS) {
        m_log.Detail("Copied contents of source folder \"%s\" to destination folder \"%s\"", source.c_str(),
                     target.c_str());
        return ERROR_SUCCESS;
    }
    m_log.Error("CInfFile::_DoFolderCopy() failed for source: \"%s\", copying to: \"%s\"", source.c_str(),
                target.c_str());
    return 1;
}

DWORD CInfFile::_DoFolderCopy(const std::string& source, const std::string& destination)
{
    DWORD result = _CopyFolderEntries(source, destination);
    if (result != ERROR_SUCCESS && !VnDeleteDirectoryA(destination.c_str(), TRUE))
        m_log.Warning("VnDeleteDirectoryA() failed to remove: %s", destination.c_str());
    return result;
}

// Both folders end in a backslash. The first entry that can be neither moved nor copied ends it.
DWORD CInfFile::_CopyFolderEntries(const std::string& source, const std::string& destination)
{
    DWORD created = VnWide::CreateDirectoryPath(destination.c_str());
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) {
        m_log.Error("Failed to create a directory at \"%s\". Error: %d", destination.c_str(),
                    static_cast<int>(created));
        return created;
    }
    WIN32_FIND_DATAA entry{};
    std::string pattern = source + "*.*";
    CFindHandle find(pattern.size() < MAX_PATH ? FindFirstFileA(pattern.c_str(), &entry)
                                               : INVALID_HANDLE_VALUE);
    if (!find) {
        DWORD error = pattern.size() < MAX_PATH ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        m_log.Error("FindFirstFile() returned an Invalid Handle in directory \"%s\". Error: %d ",
                    source.c_str(), static_cast<int>(error));
        return error ? error : ERROR_PATH_NOT_FOUND;
    }
    do {
        if (!strcmp(entry.cFileName, ".") || !strcmp(entry.cFileName, ".."))
            continue;
        DWORD result =
            (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                ? _CopySubfolder(source + entry.cFileName + "\\", destination + entry.cFileName + "\\")
                : _MoveOrCopyFile(source + entry.cFileName, destination + entry.cFileName);
        if (result != ERROR_SUCCESS)
            return result;
    } while (FindNextFileA(find.Get(), &entry));
    return ERROR_SUCCESS;
}

DWORD CInfFile::_CopySubfolder(const std::string& source, const std::string& destination)
{
    DWORD result = _CopyFolderEntries(source, destination);
    if (result != ERROR_SUCCESS)
        m_log.Error("_DoFolderCopy failed to copy the subdirectory at \"%s\" to \"%s\".", source.c_str(),
                    destination.c_str());
    return result;
}

DWORD CInfFile::_MoveOrCopyFile(const std::string& source, const std::string& destination)
{
    // The ANSI file functions cannot reach longer paths.
    if (source.size() >= MAX_PATH || destination.size() >= MAX_PATH) {
        m_log.Error("Failed to copy the file at \"%s\" to \"%s\". Error: %d", source.c_str(),
                    destination.c_str(), static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
        return ERROR_FILENAME_EXCED_RANGE;
    }
    if (m_moveFileEx(source.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH))
        return ERROR_SUCCESS;
    m_log.Warning("::MoveFileEx() failed. (Error: %d) Attempting to copy file...",
                  static_cast<int>(GetLastError()));
    if (CopyFileA(source.c_str(), destination.c_str(), FALSE))
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    m_log.Error("Failed to copy the file at \"%s\" to \"%s\". Error: %d", source.c_str(), destination.c_str(),
                static_cast<int>(error));
    return error ? error : ERROR_GEN_FAILURE;
}

BOOL CInfFile::_FindDirectoryId(DWORD id, std::string& folder)
{
    auto found = m_writtenDirIds.find(id);
    if (found == m_writtenDirIds.end()) {
        folder.clear();
        m_log.Detail("..Directory ID %lu is not set in this script", id);
        return FALSE;
    }
    folder = found->second;
    return TRUE;
}
