#include "inf/InfFile.h"
#include "cleanup/QueuedDeletions.h"
#include "inf/ops/FileOpsText.h"
#include "inf/ops/FolderLevels.h"
#include "platform/FilePrimitives.h"
#include "platform/FolderSecurity.h"
#include "platform/FolderWalk.h"
#include "platform/Handles.h"
#include "platform/HeldFolder.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/SecureRandom.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kByPath = static_cast<size_t>(-1);
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
    if (!VnDeleteLoggingQueued(m_log, VnDeleteDirectoryA, work.c_str(), TRUE))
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

// Where an entry of the swap lies: a name in a held folder of the old tree, or a full path (the
// target itself; the new tree and "old" in the work folder, which are the engine's own).
struct VnSwapPlace
{
    size_t level = kByPath;
    std::wstring name;
    // Its full path, for the log and for the restart.
    std::string path;
};

// What putting a new tree in place of an old one did: the old tree's folders the merge entered, held
// until it ends; the moves to take back when it fails; and the old files in use that only the restart
// replaces (fresh, target) or removes.
struct VnFolderSwap
{
    std::vector<VnHeldFolder> levels;
    std::vector<std::pair<VnSwapPlace, VnSwapPlace>> moves;
    std::vector<std::pair<std::string, std::string>> heldReplacements;
    std::vector<std::string> heldLeftovers;
};

namespace {

VnSwapPlace ByPath(const std::string& path)
{
    return VnSwapPlace{kByPath, std::wstring(), path};
}

VnSwapPlace InLevel(const VnFolderSwap& swap, size_t level, const std::wstring& name)
{
    return VnSwapPlace{level, name,
                       VnPath::Join(VnFromWide(swap.levels[level].path, CP_ACP), VnFromWide(name, CP_ACP))};
}

const VnHeldFolder* HolderOf(const VnFolderSwap& swap, const VnSwapPlace& place)
{
    return place.level == kByPath ? nullptr : &swap.levels[place.level];
}

// What a rename into the place is given: the name in its held folder, or its full path.
std::wstring NameIn(const VnSwapPlace& place)
{
    return place.level == kByPath ? VnToWide(place.path, CP_ACP) : place.name;
}

// A held folder that is no longer at its path (a system that lets it be renamed, as Wine does from
// outside) would take by its old path what is placed in it: nothing more moves in or out of it.
DWORD OpenPlace(const VnFolderSwap& swap, const VnSwapPlace& place, DWORD access, CHandle& item)
{
    const VnHeldFolder* holder = HolderOf(swap, place);
    if (holder && !VnHeldFolderIsInPlace(*holder))
        return kVnErrorLinkInPath;
    return VnOpenUnlinked(holder, NameIn(place), access, kShareAll, item);
}

bool IsGone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The names on both sides, the new tree's first, each once.
std::vector<std::wstring> SwapNames(const std::vector<std::string>& fresh,
                                    const std::vector<VnFolderEntry>& old)
{
    std::vector<std::wstring> names;
    for (const std::string& name : fresh)
        names.push_back(VnToWide(name, CP_ACP));
    const size_t freshCount = names.size();
    for (const VnFolderEntry& entry : old) {
        if (std::none_of(
                names.begin(), names.begin() + static_cast<std::ptrdiff_t>(freshCount),
                [&](const std::wstring& other) { return _wcsicmp(entry.name.c_str(), other.c_str()) == 0; }))
            names.push_back(entry.name);
    }
    return names;
}

} // namespace

DWORD CInfFile::_PutFullFolderInPlace(const std::string& fresh, const std::string& target,
                                      const std::string& aside)
{
    VnFolderSwap swap;
    if (VnPath::Exists(target))
        m_log.Warning("Destination path  \"%s\" for CopyFullFolder exists. Replacing it...", target.c_str());
    const DWORD result = _PlaceSwapEntry(swap, ByPath(target), fresh, aside);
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

// Folders on both sides are merged level by level; any other old entry is set aside whole. An old
// entry that is a link fails the line: nothing is moved through it, nor set aside and deleted beside
// it. An old entry in use stays where it is: the restart replaces a file by its successor or removes
// what has none.
DWORD CInfFile::_PlaceSwapEntry(VnFolderSwap& swap, const VnSwapPlace& old, const std::string& fresh,
                                const std::string& aside)
{
    // A name looked up in a level moved away resolves outside it and reads as a link.
    CHandle oldItem;
    const VnHeldFolder* holder = HolderOf(swap, old);
    DWORD error = VnOpenUnlinked(holder, NameIn(old), FILE_READ_ATTRIBUTES, kShareAll, oldItem);
    if (error == kVnErrorLinkInPath)
        m_log.Error("..\"%s\" is a link: CopyFullFolder moves nothing through it", old.path.c_str());
    if (error != ERROR_SUCCESS && !IsGone(error))
        return error;
    const DWORD was = oldItem ? VnAttributesOf(oldItem.Get()) : INVALID_FILE_ATTRIBUTES;
    oldItem.Reset();
    const DWORD now = GetFileAttributesA(fresh.c_str());
    const bool hasOld = was != INVALID_FILE_ATTRIBUTES;
    const bool hasNew = now != INVALID_FILE_ATTRIBUTES;
    if (hasOld && hasNew && IsPlainFolder(was) && IsPlainFolder(now)) {
        bool setAside = false;
        error = _MergeSwapLevel(swap, old, fresh, aside, setAside);
        if (!setAside)
            return error;
    }
    if (hasOld) {
        error = _MoveSwapEntry(swap, old, ByPath(aside));
        if (error != ERROR_SUCCESS) {
            if (!IsInUse(error))
                return error;
            m_log.Warning("..\"%s\" is in use (Error: %d)", old.path.c_str(), static_cast<int>(error));
            if (!hasNew) {
                swap.heldLeftovers.push_back(old.path);
                return ERROR_SUCCESS;
            }
            // Only a file takes the place of a file at the restart.
            if ((was | now) & FILE_ATTRIBUTE_DIRECTORY)
                return error;
            swap.heldReplacements.emplace_back(fresh, old.path);
            return ERROR_SUCCESS;
        }
    }
    return hasNew ? _MoveSwapEntry(swap, ByPath(fresh), old) : ERROR_SUCCESS;
}

// The new tree is put into an existing folder only where that folder is the engine's: one that others
// may change (made first by a user where users create folders, as under ProgramData) or that another
// account owns would keep its owner and list around the product's files. Such a level is set aside
// whole, to be deleted with the work folder or put back on failure, and the new level takes its place.
DWORD CInfFile::_MergeSwapLevel(VnFolderSwap& swap, const VnSwapPlace& old, const std::string& fresh,
                                const std::string& aside, bool& setAside)
{
    VnHeldFolder level;
    const VnHeldFolder* holder = HolderOf(swap, old);
    DWORD error = holder ? VnHoldChildFolder(*holder, old.name, level)
                         : VnHoldFolder(VnToWide(old.path, CP_ACP), level);
    if (error == kVnErrorLinkInPath)
        m_log.Error("..\"%s\" is a link: CopyFullFolder moves nothing through it", old.path.c_str());
    if (error != ERROR_SUCCESS)
        return error;
    // Its owner or others than the engine's accounts may change what it holds.
    const CVnVerdict verdict = VnJudgeHeldItem(level.handle.Get(), level.path, VnWriteScope::Contents);
    if (!verdict.Allowed()) {
        m_log.Warning("..\"%s\" is not the engine's folder (%s): it is set aside whole and replaced",
                      old.path.c_str(), verdict.Why().c_str());
        setAside = true;
        return ERROR_SUCCESS;
    }
    swap.levels.push_back(std::move(level));
    return _PlaceSwapFolderEntries(swap, swap.levels.size() - 1, fresh, aside);
}

DWORD CInfFile::_PlaceSwapFolderEntries(VnFolderSwap& swap, size_t level, const std::string& fresh,
                                        const std::string& aside)
{
    // Each name is set aside once: a level of "old" that exists was not made by this line.
    DWORD result = _CreateFullFolderLevel(aside);
    if (result != ERROR_SUCCESS)
        return result;
    std::vector<std::string> freshNames;
    result = ListEntryNames(fresh, freshNames);
    std::vector<VnFolderEntry> oldEntries;
    if (result == ERROR_SUCCESS)
        result = VnListFolder(swap.levels[level].handle.Get(), oldEntries);
    if (result != ERROR_SUCCESS)
        return result;
    for (const std::wstring& name : SwapNames(freshNames, oldEntries)) {
        const std::string narrow = VnFromWide(name, CP_ACP);
        result = _PlaceSwapEntry(swap, InLevel(swap, level, name), VnPath::Join(fresh, narrow),
                                 VnPath::Join(aside, narrow));
        if (result != ERROR_SUCCESS)
            return result;
    }
    return ERROR_SUCCESS;
}

DWORD CInfFile::_MoveSwapEntry(VnFolderSwap& swap, const VnSwapPlace& from, const VnSwapPlace& to)
{
    const DWORD error = _RenameSwapEntry(swap, from, to);
    if (error == ERROR_SUCCESS)
        swap.moves.emplace_back(from, to);
    return error;
}

// Opened where it lies without following a link, and renamed through that handle: relative to the
// held folder it goes into, or to a full path in the work folder.
DWORD CInfFile::_RenameSwapEntry(const VnFolderSwap& swap, const VnSwapPlace& from, const VnSwapPlace& to)
{
    if (from.path.size() >= MAX_PATH || to.path.size() >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    CHandle item;
    DWORD error = OpenPlace(swap, from, DELETE | FILE_READ_ATTRIBUTES, item);
    const VnHeldFolder* into = HolderOf(swap, to);
    if (error == ERROR_SUCCESS && into && !VnHeldFolderIsInPlace(*into))
        error = kVnErrorLinkInPath;
    if (error == ERROR_SUCCESS)
        error = m_renameThrough(item.Get(), into ? into->handle.Get() : nullptr, NameIn(to));
    if (error != ERROR_SUCCESS)
        return error;
    const VnHeldFolder* level = into ? into : HolderOf(swap, from);
    if (level && !VnHeldFolderIsInPlace(*level))
        return _TakeBackStrayRename(swap, *level, item.Get(), from, to);
    return ERROR_SUCCESS;
}

// A system that lets a held level be renamed (Wine, from outside) renames by the paths it knew: while
// the level was away, a rename into it may have put the entry where its old path now leads, and one
// out of it may have taken what lies there instead. Either is put back by the same paths; an entry
// that went where it should stays, and the line fails. Windows keeps a held level in place.
DWORD CInfFile::_TakeBackStrayRename(const VnFolderSwap& swap, const VnHeldFolder& level, HANDLE item,
                                     const VnSwapPlace& from, const VnSwapPlace& to)
{
    CHandle moved;
    if (VnOpenItem(VnToWide(to.path, CP_ACP), DELETE | FILE_READ_ATTRIBUTES, kShareAll, moved) ==
        ERROR_SUCCESS) {
        const bool intoLevel = to.level != kByPath;
        if (VnIsSameObject(item, moved.Get()) == intoLevel) {
            const VnHeldFolder* back = HolderOf(swap, from);
            m_renameThrough(moved.Get(), back ? back->handle.Get() : nullptr, NameIn(from));
        }
    }
    m_log.Error("..\"%s\" was moved away or replaced while CopyFullFolder placed into it",
                VnFromWide(level.path, CP_ACP).c_str());
    return kVnErrorLinkInPath;
}

void CInfFile::_UndoFolderSwap(const VnFolderSwap& swap)
{
    for (auto move = swap.moves.rbegin(); move != swap.moves.rend(); ++move) {
        if (const DWORD error = _RenameSwapEntry(swap, move->second, move->first))
            m_log.Error("..Could not move \"%s\" back to \"%s\". Error: %d", move->second.path.c_str(),
                        move->first.path.c_str(), static_cast<int>(error));
    }
}

// Only now, with the new tree whole, is anything queued for the restart: a failed line queues nothing.
void CInfFile::_FinishFolderSwap(const VnFolderSwap& swap)

{
    for (const auto& [fresh, target] : swap.heldReplacements)
        _MoveFileEx(fresh.c_str(), target.c_str(), FALSE);
    for (const std::string& leftover : swap.heldLeftovers) {
        if (!VnPath::IsDirectory(leftover)) {
            _MoveFileEx(leftover.c_str(), nullptr, FALSE);
            continue;
        }
        if (!VnDeleteLoggingQueued(m_log, VnDeleteDirectoryA, leftover.c_str(), TRUE))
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
    if (result != ERROR_SUCCESS &&
        !VnDeleteLoggingQueued(m_log, VnDeleteDirectoryA, destination.c_str(), TRUE))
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
