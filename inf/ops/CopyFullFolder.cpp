#include "inf/InfFile.h"
#include "inf/ops/FileOpsText.h"
#include "inf/ops/FolderLevels.h"
#include "platform/FilePrimitives.h"
#include "platform/FolderSecurity.h"
#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/SecureRandom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// ".vn" and eight hex digits after the target's name, then "\new" or "\old".
constexpr size_t kWorkRoom = 15;
constexpr int kWorkNameTries = 16;

bool IsPlainFolder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A file open without delete sharing cannot be renamed (32); on Windows neither can a folder holding one (5).
bool IsInUse(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// The names in a folder but "." and "..".
DWORD ListEntryNames(const std::string& folder, std::vector<std::string>& names)
{
    const std::string pattern = VnPath::Join(folder, "*");
    if (pattern.size() >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    WIN32_FIND_DATAA entry{};
    CFindHandle find(FindFirstFileA(pattern.c_str(), &entry));
    if (!find)
        return VnLastErrorOr(ERROR_PATH_NOT_FOUND);
    do {
        if (strcmp(entry.cFileName, ".") && strcmp(entry.cFileName, ".."))
            names.emplace_back(entry.cFileName);
    } while (FindNextFileA(find.Get(), &entry));
    return ERROR_SUCCESS;
}

} // namespace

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
    // Old entries are moved away as an administrator: never through a link above the target, judged
    // again once the new tree is built, right before the first of them moves.
    const auto linkAbove = [&] {
        const DWORD link = VnCheckPathLevels(target.c_str(), false);
        if (link)
            m_log.Error("..A folder above \"%s\" is a link. CInfFile::_DoFullFolderCopy() returns %d",
                        target.c_str(), static_cast<int>(link));
        return link;
    };
    if (const DWORD link = linkAbove())
        return link;
    // The new tree is built beside the old one and put in its place entry by entry: the old tree
    // stays whole until the new one is complete, and a failure puts back what was moved.
    std::string work;
    result = _ReserveFullFolderWork(target, work);
    if (result != ERROR_SUCCESS)
        return result;
    const std::string fresh = VnPath::Join(work, "new");
    result = _MoveOrCopyFolder(source, fresh);
    if (result == ERROR_SUCCESS)
        result = linkAbove();
    if (result == ERROR_SUCCESS)
        result = _PutFullFolderInPlace(fresh, target, VnPath::Join(work, "old"));
    if (!VnDeleteDirectoryA(work.c_str(), TRUE))
        m_log.Warning("VnDeleteDirectoryA() failed to remove: %s", work.c_str());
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

// A folder of its own beside the target, named by the system's generator so that neither a leftover
// nor another run meets it. The parent may be one where every user creates folders (ProgramData):
// the work folder and each level in it are made new, in one step, with the engine's own list, so
// nobody else makes or enters one. Users read, as they read the tree that moves into place.
DWORD CInfFile::_ReserveFullFolderWork(const std::string& target, std::string& work)
{
    // Room for the name's suffix and the "new" and "old" levels inside it.
    if (target.size() + kWorkRoom >= MAX_PATH) {
        m_log.Error("..Path of folder \"%s\" is too long to build its replacement beside it", target.c_str());
        return ERROR_FILENAME_EXCED_RANGE;
    }
    DWORD error = ERROR_CANNOT_MAKE;
    for (int tries = 0; tries < kWorkNameTries; ++tries) {
        DWORD unique = 0;
        if (!VnSecureRandom(&unique, sizeof unique))
            break;
        char suffix[16] = {};
        snprintf(suffix, sizeof suffix, ".vn%08lx", static_cast<unsigned long>(unique));
        work = target + suffix;
        error = _CreateFullFolderLevel(work);
        if (error != ERROR_ALREADY_EXISTS)
            break;
    }
    if (error != ERROR_SUCCESS)
        m_log.Error("Failed to create a directory at \"%s\". Error: %d", work.c_str(),
                    static_cast<int>(error));
    return error;
}

// A level that exists already is someone else's: ERROR_ALREADY_EXISTS, never taken over.
DWORD CInfFile::_CreateFullFolderLevel(const std::string& path)
{
    if (path.size() >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    return VnCreateProtectedFolder(path, VnFolderReaders::Users, m_createFolder);
}

DWORD CInfFile::_PutFullFolderInPlace(const std::string& fresh, const std::string& target,
                                      const std::string& aside)
{
    CFolderSwap swap;
    if (VnPath::Exists(target))
        m_log.Warning("Destination path  \"%s\" for CopyFullFolder exists. Replacing it...", target.c_str());
    const DWORD result = _PlaceSwapEntry(swap, fresh, target, aside);
    if (result != ERROR_SUCCESS) {
        m_log.Error("..Could not put \"%s\" in place of \"%s\" (Error: %d). What was there is kept",
                    fresh.c_str(), target.c_str(), static_cast<int>(result));
        _UndoFolderSwap(swap);
        return 1;
    }
    _FinishFolderSwap(swap);
    m_log.Detail("Moved contents of source folder \"%s\" to destination folder \"%s\"", fresh.c_str(),
                 target.c_str());
    return ERROR_SUCCESS;
}

// Folders on both sides are merged level by level; any other old entry is set aside whole (a link
// is moved as itself, never entered). An old entry in use stays where it is: the restart replaces a
// file by its successor or removes what has none.
DWORD CInfFile::_PlaceSwapEntry(CFolderSwap& swap, const std::string& fresh, const std::string& target,
                                const std::string& aside)
{
    const DWORD old = GetFileAttributesA(target.c_str());
    const DWORD now = GetFileAttributesA(fresh.c_str());
    const bool hasOld = old != INVALID_FILE_ATTRIBUTES;
    const bool hasNew = now != INVALID_FILE_ATTRIBUTES;
    if (hasOld && hasNew && IsPlainFolder(old) && IsPlainFolder(now))
        return _PlaceSwapFolderEntries(swap, fresh, target, aside);
    if (hasOld) {
        const DWORD error = _MoveSwapEntry(swap, target, aside);
        if (error != ERROR_SUCCESS) {
            if (!IsInUse(error))
                return error;
            m_log.Warning("..\"%s\" is in use (Error: %d)", target.c_str(), static_cast<int>(error));
            if (!hasNew) {
                swap.heldLeftovers.push_back(target);
                return ERROR_SUCCESS;
            }
            // Only a file takes the place of a file at the restart.
            if ((old | now) & FILE_ATTRIBUTE_DIRECTORY)
                return error;
            swap.heldReplacements.emplace_back(fresh, target);
            return ERROR_SUCCESS;
        }
    }
    return hasNew ? _MoveSwapEntry(swap, fresh, target) : ERROR_SUCCESS;
}

DWORD CInfFile::_PlaceSwapFolderEntries(CFolderSwap& swap, const std::string& fresh,
                                        const std::string& target, const std::string& aside)
{
    // Each name is set aside once: a level of "old" that exists was not made by this line.
    DWORD result = _CreateFullFolderLevel(aside);
    if (result != ERROR_SUCCESS)
        return result;
    std::vector<std::string> names;
    result = ListEntryNames(fresh, names);
    std::vector<std::string> oldNames;
    if (result == ERROR_SUCCESS)
        result = ListEntryNames(target, oldNames);
    if (result != ERROR_SUCCESS)
        return result;
    for (const std::string& name : oldNames) {
        if (std::none_of(names.begin(), names.end(), [&](const std::string& other) {
                return _stricmp(name.c_str(), other.c_str()) == 0;
            }))
            names.push_back(name);
    }
    for (const std::string& name : names) {
        result = _PlaceSwapEntry(swap, VnPath::Join(fresh, name), VnPath::Join(target, name),
                                 VnPath::Join(aside, name));
        if (result != ERROR_SUCCESS)
            return result;
    }
    return ERROR_SUCCESS;
}

DWORD CInfFile::_MoveSwapEntry(CFolderSwap& swap, const std::string& from, const std::string& to)
{
    if (from.size() >= MAX_PATH || to.size() >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    if (!m_moveFileEx(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return VnLastErrorOr(ERROR_GEN_FAILURE);
    swap.moves.emplace_back(from, to);
    return ERROR_SUCCESS;
}

void CInfFile::_UndoFolderSwap(const CFolderSwap& swap)
{
    for (auto move = swap.moves.rbegin(); move != swap.moves.rend(); ++move) {
        if (!m_moveFileEx(move->second.c_str(), move->first.c_str(), MOVEFILE_WRITE_THROUGH))
            m_log.Error("..Could not move \"%s\" back to \"%s\". Error: %d", move->second.c_str(),
                        move->first.c_str(), static_cast<int>(GetLastError()));
    }
}

// Only now, with the new tree whole, is anything queued for the restart: a failed line queues nothing.
void CInfFile::_FinishFolderSwap(const CFolderSwap& swap)
{
    for (const auto& [fresh, target] : swap.heldReplacements)
        _MoveFileEx(fresh.c_str(), target.c_str(), FALSE);
    for (const std::string& leftover : swap.heldLeftovers) {
        if (!VnPath::IsDirectory(leftover)) {
            _MoveFileEx(leftover.c_str(), nullptr, FALSE);
            continue;
        }
        if (!VnDeleteDirectoryA(leftover.c_str(), TRUE))
            m_log.Warning("VnDeleteDirectoryA() failed to remove: %s", leftover.c_str());
        if (VnPath::Exists(leftover)) {
            m_log.Error("REBOOT REQUIRED: \"%s\" in use is removed at the restart", leftover.c_str());
            SetResult(VNINF_REBOOT_REQUIRED);
        }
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
    // A folder already there is not this line's (a move onto it fails): the copy is never made into it.
    if (const DWORD error = _CreateFullFolderLevel(target)) {
        m_log.Error("Failed to create a directory at \"%s\". Error: %d", target.c_str(),
                    static_cast<int>(error));
        return 1;
    }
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
