#include "platform/FilePrimitives.h"

#include "platform/FolderSecurity.h"
#include "platform/FolderWalk.h"
#include "platform/Handles.h"
#include "platform/HeldLevels.h"
#include "platform/LastError.h"
#include "platform/PathLinks.h"
#include "platform/RestartQueue.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"
#include "platform/StepClock.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The ANSI and UTF-16 forms run the same steps; only the Win32 entry points differ.
template <class Char> struct FileApi;

template <> struct FileApi<char>
{
    using FindData = WIN32_FIND_DATAA;
    static constexpr const char* AllFiles = "*.*";
    static constexpr const char* Wildcards = "*?";
    static HANDLE FindFirst(const char* p, FindData* d) { return FindFirstFileA(p, d); }
    static BOOL FindNext(HANDLE h, FindData* d) { return FindNextFileA(h, d); }
    static DWORD Attributes(const char* p) { return GetFileAttributesA(p); }
    static BOOL SetAttributes(const char* p, DWORD a) { return SetFileAttributesA(p, a); }
    static BOOL RemoveFile(const char* p) { return DeleteFileA(p); }
    static BOOL RemoveFolder(const char* p) { return RemoveDirectoryA(p); }
    static BOOL MakeFolder(const char* p) { return VnCreateProductFolder(p); }
    static DWORD CurrentDirectory(DWORD size, char* buffer) { return GetCurrentDirectoryA(size, buffer); }
    static BOOL Move(const char* from, const char* to, DWORD flags) { return MoveFileExA(from, to, flags); }
    static BOOL Copy(const char* from, const char* to) { return CopyFileA(from, to, FALSE); }
    static UINT TempFileName(const char* folder, char* name)
    {
        return GetTempFileNameA(folder, "vninst", 0, name);
    }
};

template <> struct FileApi<wchar_t>
{
    using FindData = WIN32_FIND_DATAW;
    static constexpr const wchar_t* AllFiles = L"*.*";
    static constexpr const wchar_t* Wildcards = L"*?";
    static HANDLE FindFirst(const wchar_t* p, FindData* d) { return FindFirstFileW(p, d); }
    static BOOL FindNext(HANDLE h, FindData* d) { return FindNextFileW(h, d); }
    static DWORD Attributes(const wchar_t* p) { return GetFileAttributesW(p); }
    static BOOL SetAttributes(const wchar_t* p, DWORD a) { return SetFileAttributesW(p, a); }
    static BOOL RemoveFile(const wchar_t* p) { return DeleteFileW(p); }
    static BOOL RemoveFolder(const wchar_t* p) { return RemoveDirectoryW(p); }
    static BOOL MakeFolder(const wchar_t* p) { return VnCreateProductFolder(p); }
    static DWORD CurrentDirectory(DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); }
    static BOOL Move(const wchar_t* from, const wchar_t* to, DWORD flags)
    {
        return MoveFileExW(from, to, flags);
    }
    static BOOL Copy(const wchar_t* from, const wchar_t* to) { return CopyFileW(from, to, FALSE); }
    static UINT TempFileName(const wchar_t* folder, wchar_t* name)
    {
        return GetTempFileNameW(folder, L"vninst", 0, name);
    }
};

template <class Char> using String = std::basic_string<Char>;

constexpr DWORD kMoveNowFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;

template <class Char> bool IsEmpty(const Char* text)
{
    return !text || !*text;
}

template <class Char> bool FitsMaxPath(const String<Char>& path)
{
    return path.size() < MAX_PATH;
}

template <class Char> String<Char> JoinPath(String<Char> folder, const Char* name)
{
    if (!folder.empty() && folder.back() != Char('\\'))
        folder += Char('\\');
    return folder + name;
}

template <class Char> bool HasAttributes(const Char* path, DWORD wanted, DWORD unwanted)
{
    DWORD attributes = FileApi<Char>::Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & wanted) == wanted &&
           !(attributes & unwanted);
}

template <class Char> bool IsFolder(const Char* path)
{
    return HasAttributes(path, FILE_ATTRIBUTE_DIRECTORY, 0);
}

template <class Char> bool IsFile(const Char* path)
{
    return HasAttributes(path, 0, FILE_ATTRIBUTE_DIRECTORY);
}

template <class Char> void ClearReadOnly(const Char* path)
{
    DWORD attributes = FileApi<Char>::Attributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        FileApi<Char>::SetAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY);
}

// Restores the caller's error after clean-up calls that would overwrite it.
template <class F> void KeepingLastError(F&& cleanUp)
{
    DWORD error = GetLastError();
    cleanUp();
    SetLastError(error);
}

// The folder that holds a path; a root keeps its backslash so that "C:\x" gives "C:\", not "C:".
template <class Char> String<Char> FolderOf(const Char* path)
{
    String<Char> text(path);
    size_t slash = text.rfind(Char('\\'));
    if (slash == String<Char>::npos)
        return String<Char>(1, Char('.'));
    if (slash == 0 || text[slash - 1] == Char(':'))
        return text.substr(0, slash + 1);
    return text.substr(0, slash);
}

std::wstring WidePath(const char* path);
std::wstring WidePath(const wchar_t* path);

// Every restart-time entry of the engine goes through here, so that the run's reading of the queue
// (RestartQueue.h) stays current without reading it again.
template <class Char> BOOL QueueAtRestart(const Char* existing, const Char* destination, DWORD flags)
{
    if (!FileApi<Char>::Move(existing, destination, flags | MOVEFILE_DELAY_UNTIL_REBOOT))
        return FALSE;
    VnNoteRestartOperation(WidePath(existing), IsEmpty(destination) ? std::wstring() : WidePath(destination));
    return TRUE;
}

template <class Char> bool QueueDeletion(const Char* path);

template <> bool QueueDeletion(const char* path)
{
    return MoveFileOnRestart(path, nullptr, TRUE) != 0;
}

template <> bool QueueDeletion(const wchar_t* path)
{
    return VnWide::MoveFileOnRestart(path, nullptr, TRUE) == ERROR_SUCCESS;
}

template <class Char> bool PlaceInTemp(const Char* existing, const Char* temp, BOOL moveSource)
{
    if (moveSource)
        return FileApi<Char>::Move(existing, temp, kMoveNowFlags);
    return FileApi<Char>::Copy(existing, temp);
}

template <class Char> void TakeBackFromTemp(const Char* existing, const Char* temp, BOOL moveSource)
{
    if (!moveSource || !FileApi<Char>::Move(temp, existing, kMoveNowFlags))
        FileApi<Char>::RemoveFile(temp);
}

// Nothing is queued for the destination until its replacement sits in the temporary file, so a
// failed move or copy never leaves the old file queued for deletion without a successor.
template <class Char> bool QueueReplacement(const Char* existing, const Char* destination, BOOL moveSource)
{
    String<Char> folder = FolderOf(destination);
    Char temp[MAX_PATH] = {};
    if (!FileApi<Char>::TempFileName(folder.c_str(), temp) || !temp[0])
        return false;
    if (!PlaceInTemp(existing, temp, moveSource)) {
        KeepingLastError([&] { FileApi<Char>::RemoveFile(temp); });
        return false;
    }
    bool queued = true;
    if (IsFile(destination)) {
        ClearReadOnly(destination);
        queued = QueueAtRestart<Char>(destination, nullptr, 0);
    }
    // The restart runs the queue in order: the old file goes first, then the new one takes its name.
    queued = queued && QueueAtRestart<Char>(temp, destination, 0);
    if (!queued)
        KeepingLastError([&] { TakeBackFromTemp(existing, temp, moveSource); });
    return queued;
}

template <class Char> bool MoveOnRestart(const Char* existing, const Char* destination, BOOL moveSource)
{
    if (IsEmpty(existing)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (moveSource && IsFile(existing))
        ClearReadOnly(existing);
    if (IsEmpty(destination))
        return QueueAtRestart<Char>(existing, nullptr, 0);
    return QueueReplacement(existing, destination, moveSource);
}

bool DeleteTree(const char* folder, BOOL recursive);
bool DeleteTree(const wchar_t* folder, BOOL recursive);

template <class Char> bool DeleteOneFile(const String<Char>& name)
{
    ClearReadOnly(name.c_str());
    if (FileApi<Char>::RemoveFile(name.c_str()))
        return true;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE)
        return true;
    return QueueDeletion(name.c_str());
}

template <class Char>
bool DeleteMatch(const String<Char>& folder, const typename FileApi<Char>::FindData& match, BOOL recursive)
{
    bool isFolder = match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // Names beginning with '.' cover "." and ".." and are left alone on purpose.
    if (isFolder && (match.cFileName[0] == Char('.') || !recursive))
        return true;
    String<Char> name = JoinPath(folder, match.cFileName);
    if (!FitsMaxPath(name))
        return false;
    return isFolder ? DeleteTree(name.c_str(), recursive) : DeleteOneFile(name);
}

template <class Char> bool DeleteMatching(const Char* pattern, BOOL recursive)
{
    if (IsEmpty(pattern))
        return false;
    String<Char> text(pattern);
    size_t slash = text.rfind(Char('\\'));
    if (text.size() <= 3 || slash == String<Char>::npos || !FitsMaxPath(text))
        return false;
    String<Char> folder = text.substr(0, slash);
    typename FileApi<Char>::FindData match{};
    // A plain name has one match at most: its attributes answer without a search of the folder.
    if (slash + 1 < text.size() && text.find_first_of(FileApi<Char>::Wildcards) == String<Char>::npos) {
        match.dwFileAttributes = FileApi<Char>::Attributes(pattern);
        if (match.dwFileAttributes == INVALID_FILE_ATTRIBUTES)
            return false;
        text.copy(match.cFileName, text.size() - slash - 1, slash + 1);
        return DeleteMatch(folder, match, recursive);
    }
    CFindHandle find(FileApi<Char>::FindFirst(pattern, &match));
    if (!find)
        return false;
    bool allHandled = true;
    do {
        allHandled = DeleteMatch(folder, match, recursive) && allHandled;
    } while (FileApi<Char>::FindNext(find.Get(), &match));
    return allHandled;
}

// Folders that another process holds open give a sharing violation; they go to the queue too.
bool IsRemovableLater(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_DIR_NOT_EMPTY || error == ERROR_SHARING_VIOLATION;
}

bool IsGone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE;
}

VnTreeStepHook g_treeStepHook = nullptr;

constexpr DWORD kFileAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr DWORD kFolderAccess = kFileAccess | FILE_LIST_DIRECTORY;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder is held without FILE_SHARE_DELETE while its names are deleted: nobody renames it away.
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A tree is walked through handles: each folder is opened once, without following a link, listed
// through its handle, and each name in it is opened relative to that handle. A folder swapped for a
// link after the check or after its parent was listed is never entered.
struct HeldFolder
{
    CHandle handle;
    // The folder was opened without DELETE, since another process holds it: it can only be queued.
    bool listOnly = false;
};

DWORD OpenFolder(HANDLE parent, const std::wstring& nameOrPath, HeldFolder& folder)
{
    auto open = [&](DWORD access, DWORD share) {
        return parent ? VnOpenChild(parent, nameOrPath, access, share, folder.handle)
                      : VnOpenItem(nameOrPath, access, share, folder.handle);
    };
    DWORD error = open(kFolderAccess, kFolderShare);
    folder.listOnly = error == ERROR_SHARING_VIOLATION;
    if (folder.listOnly)
        error = open(FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll);
    return error;
}

// The entry's kind is read again through the handle: a name that changed kind since its folder was
// listed is left alone, and a file is never taken for a folder to delete.
bool IsFolderHandle(HANDLE item)
{
    const DWORD attributes = VnAttributesOf(item);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool QueueOrFail(const std::wstring& path, DWORD error)
{
    return IsRemovableLater(error) && QueueDeletion(path.c_str());
}

// A link is removed as a link; walking into it would empty what it points to. Where the system
// followed it (Wine's Unix links) the handle is its target, so only the name is removed.
bool RemoveLink(CHandle& item, VnLinkKind kind, const std::wstring& path, bool isFolder)
{
    DWORD error = ERROR_SUCCESS;
    if (kind == VnLinkKind::Itself) {
        error = VnDeleteThrough(item.Get());
    } else if (!(isFolder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))) {
        error = VnLastErrorOr(ERROR_ACCESS_DENIED);
    }
    item.Reset();
    return error == ERROR_SUCCESS || QueueOrFail(path, error);
}

bool DeleteHeldFolder(HeldFolder& folder, const std::wstring& path, const std::wstring& resolved,
                      BOOL recursive);

bool DeleteChild(HANDLE parent, const std::wstring& parentPath, const std::wstring& parentResolved,
                 const VnFolderEntry& entry, BOOL recursive)
{
    const bool isFolder = entry.attributes & FILE_ATTRIBUTE_DIRECTORY;
    // Names beginning with '.' cover "." and ".." and are left alone on purpose.
    if (isFolder && (entry.name[0] == L'.' || !recursive))
        return true;
    const std::wstring path = JoinPath(parentPath, entry.name.c_str());
    if (!FitsMaxPath(path))
        return false;
    const std::wstring resolved =
        parentResolved.empty() ? std::wstring() : JoinPath(parentResolved, entry.name.c_str());
    HeldFolder child;
    const DWORD error = isFolder ? OpenFolder(parent, entry.name, child)
                                 : VnOpenChild(parent, entry.name, kFileAccess, kShareAll, child.handle);
    if (IsGone(error))
        return true;
    if (error != ERROR_SUCCESS)
        return QueueOrFail(path, error);
    if (const VnLinkKind kind = VnLinkOf(child.handle.Get(), resolved); kind != VnLinkKind::None)
        return RemoveLink(child.handle, kind, path, isFolder);
    if (IsFolderHandle(child.handle.Get()) != isFolder)
        return false;
    if (isFolder)
        return DeleteHeldFolder(child, path, resolved, recursive);
    const DWORD deleted = VnDeleteThrough(child.handle.Get());
    child.handle.Reset();
    return deleted == ERROR_SUCCESS || QueueDeletion(path.c_str());
}

bool DeleteContents(HANDLE folder, const std::wstring& path, const std::wstring& resolved, BOOL recursive)
{
    std::vector<VnFolderEntry> entries;
    if (VnListFolder(folder, entries) != ERROR_SUCCESS)
        return false;
    bool allHandled = true;
    for (const VnFolderEntry& entry : entries)
        allHandled = DeleteChild(folder, path, resolved, entry, recursive) && allHandled;
    return allHandled;
}

bool DeleteHeldFolder(HeldFolder& folder, const std::wstring& path, const std::wstring& resolved,
                      BOOL recursive)
{
    if (g_treeStepHook)
        g_treeStepHook(path);
    const bool contents = DeleteContents(folder.handle.Get(), path, resolved, recursive);
    const DWORD error = folder.listOnly ? ERROR_SHARING_VIOLATION : VnDeleteThrough(folder.handle.Get());
    folder.handle.Reset();
    if (error == ERROR_SUCCESS || !IsRemovableLater(error))
        return contents;
    const bool queued = QueueDeletion(path.c_str());
    return contents && queued;
}

bool DeleteTree(const wchar_t* folder, BOOL recursive)
{
    if (IsEmpty(folder))
        return false;
    const std::wstring path(folder);
    if (path.size() < 4 || !FitsMaxPath(path))
        return false;
    HeldFolder root;
    if (OpenFolder(nullptr, path, root) != ERROR_SUCCESS)
        return false;
    // Wine opens its Unix links as their targets and shows them only in the attributes by path.
    const bool linkByPath = HasAttributes(folder, FILE_ATTRIBUTE_REPARSE_POINT, 0);
    const VnLinkKind kind = VnLinkOf(root.handle.Get(), std::wstring());
    if (kind != VnLinkKind::None || linkByPath)
        return RemoveLink(root.handle, linkByPath ? VnLinkKind::Followed : kind, path, true);
    if (!IsFolderHandle(root.handle.Get()))
        return false;
    return DeleteHeldFolder(root, path, VnResolvedPath(root.handle.Get()), recursive);
}

bool DeleteTree(const char* folder, BOOL recursive)
{
    if (IsEmpty(folder))
        return false;
    const std::optional<std::wstring> wide = VnTryToWide(folder, CP_ACP);
    return wide && DeleteTree(wide->c_str(), recursive);
}

// Making the folder comes first: under Wine every lookup of a missing name reads its whole parent
// folder, which makes a check before each step cost as much as the step in a large folder.
template <class Char> bool CreateLevels(const String<Char>& path)
{
    if (FileApi<Char>::MakeFolder(path.c_str()))
        return true;
    size_t last = path.rfind(Char('\\'));
    if (last == String<Char>::npos)
        return false;
    const bool belowTop = path.find(Char('\\')) != last;
    if (GetLastError() == ERROR_PATH_NOT_FOUND && belowTop) {
        if (!CreateLevels(path.substr(0, last)))
            return false;
        if (FileApi<Char>::MakeFolder(path.c_str()))
            return true;
    }
    if (IsFolder(path.c_str()))
        return true;
    if (belowTop && !CreateLevels(path.substr(0, last)))
        return false;
    if (path.size() > 3 && IsFile(path.c_str()))
        FileApi<Char>::RemoveFile(path.c_str());
    if (FileApi<Char>::MakeFolder(path.c_str()))
        return true;
    // Someone else may have made it meanwhile; a file that could not be removed is no folder.
    return GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path.c_str());
}

template <class Char> bool MakeAbsolute(const Char* path, String<Char>& full)
{
    Char current[MAX_PATH] = {};
    DWORD length = FileApi<Char>::CurrentDirectory(MAX_PATH, current);
    if (length == 0 || length >= MAX_PATH)
        return false;
    // "\\server\share" and "\\?\" paths are already complete; only "\x" takes the current drive.
    if (path[0] == Char('\\') && path[1] == Char('\\'))
        full = path;
    else if (path[0] == Char('\\'))
        full = String<Char>(current, length < 2 ? length : 2) + path;
    else if (path[0] && path[1] == Char(':'))
        full = path;
    else
        full = JoinPath(String<Char>(current), path);
    return FitsMaxPath(full);
}

enum class CreateOutcome
{
    Created,
    Existed,
    Failed
};

template <class Char> CreateOutcome CreatePath(const Char* path)
{
    if (!path)
        return CreateOutcome::Failed;
    if (IsFolder(path))
        return CreateOutcome::Existed;
    String<Char> full;
    if (!MakeAbsolute(path, full) || !CreateLevels(full))
        return CreateOutcome::Failed;
    return CreateOutcome::Created;
}

// Every public deletion and move first holds the folders above its item from the volume's root down:
// the engine runs them as an administrator, the cleanup service as SYSTEM, and a level swapped for a
// link would take them wherever it points. The walks inside a tree go through handles and never enter
// a link (DeleteTree), so the hold is needed once, here, for as long as the operation runs.
template <class Char> bool HoldAbove(const Char* path, CVnHeldLevels& held)
{
    // No path has no levels: the operation itself refuses it.
    if (!path || !*path)
        return true;
    const std::wstring wide = WidePath(path);
    const DWORD error = wide.empty() ? static_cast<DWORD>(ERROR_INVALID_NAME) : held.Hold(wide);
    if (error == ERROR_SUCCESS)
        return true;
    SetLastError(error);
    return false;
}

std::wstring WidePath(const char* path)
{
    return VnTryToWide(path, CP_ACP).value_or(std::wstring());
}

std::wstring WidePath(const wchar_t* path)
{
    return path;
}

// The restart's refusal of a path as the log words it, from the one judgement that refused it.
std::string RestartRefusalText(const std::wstring& level, const std::string& reason, DWORD error)
{
    const std::string where = VnFromWide(level, CP_ACP);
    if (error == kVnErrorLinkInPath)
        return where + " is a link";
    return where + ": " + (reason.empty() ? "error " + std::to_string(error) : reason);
}

// The item goes through a handle opened under the hold (never a second walk of its path), so what the
// hold checked is what is deleted. A link is removed by its name as a link, as is an item where the
// handle route is refused.
DWORD DeleteHeldItem(const CVnHeldLevels& held, const std::wstring& path, bool folder)
{
    CHandle item;
    DWORD attributes = 0;
    DWORD error = held.OpenItem(kFileAccess, folder ? kFolderShare : kShareAll, item, attributes);
    if (error == kVnErrorLinkInPath || error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_INVALID_NAME) {
        const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
        return removed ? ERROR_SUCCESS : VnLastErrorOr(ERROR_ACCESS_DENIED);
    }
    // RemoveDirectory and DeleteFile refuse the other kind the same way.
    if (error == ERROR_SUCCESS && static_cast<bool>(attributes & FILE_ATTRIBUTE_DIRECTORY) != folder)
        error = folder ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED;
    if (error == ERROR_SUCCESS)
        error = VnDeleteThrough(item.Get());
    return error;
}

template <class Char> bool Queueable(const Char* path, std::vector<std::string>* refused = nullptr)
{
    if (IsEmpty(path))
        return true;
    std::wstring level;
    std::string reason;
    const DWORD error = VnCheckRestartEntry(WidePath(path).c_str(), &level, &reason);
    if (error == ERROR_SUCCESS)
        return true;
    if (refused)
        refused->push_back(RestartRefusalText(level, reason, error));
    SetLastError(error);
    return false;
}

// Both paths may be named at the restart. The caller's log names every path refused: the second is
// judged too, and the last error stays the first refusal's.
template <class Char>
bool BothQueueable(const Char* existing, const Char* destination, std::vector<std::string>* refused)
{
    if (!Queueable(existing, refused)) {
        const DWORD error = GetLastError();
        if (refused)
            Queueable(destination, refused);
        SetLastError(error);
        return false;
    }
    return Queueable(destination, refused);
}

} // namespace

// A plain path needs no search: its attributes answer the same question at a fraction of the cost.
// Wildcards (also the DOS ones a search understands) still test their first match.
BOOL IsExistingFile(const char* path)
{
    if (!path)
        return FALSE;
    if (!strpbrk(path, "*?<>\""))
        return IsFile(path);
    WIN32_FIND_DATAA match{};
    CFindHandle find(FindFirstFileA(path, &match));
    return find && !(match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL IsMissingFolder(const char* path, BOOL folderWanted)
{
    if (!path)
        return TRUE;
    return folderWanted ? !IsFolder(path) : !IsFile(path);
}

int CreateDirectoryPath(const char* path)
{
    CVnStepScope folders(VnStep::Folders);
    return CreatePath(path) == CreateOutcome::Failed ? 1 : 0;
}

BOOL MoveFileOnRestart(const char* existing, const char* destination, BOOL moveSource,
                       std::vector<std::string>* refused)
{
    return BothQueueable(existing, destination, refused) && MoveOnRestart(existing, destination, moveSource);
}

BOOL DeleteMatchingFiles(const char* pattern, BOOL recursive)
{
    CVnHeldLevels held;
    return HoldAbove(pattern, held) && DeleteMatching(pattern, recursive);
}

BOOL DeleteDirectoryTree(const char* folder, BOOL recursive)
{
    CVnHeldLevels held;
    return HoldAbove(folder, held) && DeleteTree(folder, recursive);
}

VnTreeStepHook VnSetTreeStepHook(VnTreeStepHook hook)
{
    return std::exchange(g_treeStepHook, hook);
}

BOOL VnDeleteDirectoryA(const char* folder, BOOL recursive)
{
    if (IsEmpty(folder))
        return FALSE;
    std::optional<std::wstring> wide = VnTryToWide(folder, CP_THREAD_ACP);
    CVnHeldLevels held;
    return wide && HoldAbove(wide->c_str(), held) && DeleteTree(wide->c_str(), recursive);
}

BOOL VnDeleteFile(const char* path)
{
    if (IsEmpty(path)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CVnHeldLevels held;
    if (!HoldAbove(path, held))
        return FALSE;
    const DWORD error = DeleteHeldItem(held, WidePath(path), false);
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

BOOL VnRemoveFolder(const char* path)
{
    CVnHeldLevels held;
    if (IsEmpty(path) || !HoldAbove(path, held))
        return FALSE;
    const DWORD error = DeleteHeldItem(held, WidePath(path), true);
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

BOOL VnMoveFileNow(const char* existing, const char* destination, DWORD flags)
{
    CVnHeldLevels heldExisting;
    CVnHeldLevels heldDestination;
    return HoldAbove(existing, heldExisting) && HoldAbove(destination, heldDestination) &&
           MoveFileExA(existing, destination, flags & ~MOVEFILE_DELAY_UNTIL_REBOOT);
}

BOOL VnMoveAtRestart(const char* existing, const char* destination, DWORD flags,
                     std::vector<std::string>* refused)
{
    return !IsEmpty(existing) && BothQueueable(existing, destination, refused) &&
           QueueAtRestart(existing, destination, flags);
}

DWORD VnCheckRestartEntry(const wchar_t* path, std::wstring* offending, std::string* reason)
{
    if (IsEmpty(path))
        return ERROR_INVALID_PARAMETER;
    std::wstring level;
    DWORD error = VnCheckPathLevels(path, false, &level);
    if (error == ERROR_SUCCESS) {
        wchar_t full[MAX_PATH] = {};
        const DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
        if (length == 0 || length >= MAX_PATH)
            return ERROR_BAD_PATHNAME;
        const CVnVerdict verdict = VnJudgePath(std::wstring(full));
        error = verdict.Error();
        level = verdict.Level();
        if (reason)
            *reason = verdict.Why();
    }
    if (error != ERROR_SUCCESS && offending)
        *offending = level;
    return error;
}

namespace VnWide {

DWORD CreateDirectoryPath(const char* path)
{
    CVnStepScope folders(VnStep::Folders);
    if (IsEmpty(path))
        return ERROR_INVALID_PARAMETER;
    std::optional<std::wstring> wide = VnTryToWide(path, CP_THREAD_ACP);
    if (!wide)
        return ERROR_INVALID_PARAMETER;
    switch (CreatePath(wide->c_str())) {
    case CreateOutcome::Created:
        return ERROR_SUCCESS;
    case CreateOutcome::Existed:
        return ERROR_ALREADY_EXISTS;
    default:
        return ERROR_CANNOT_MAKE;
    }
}

DWORD MoveFileOnRestart(const wchar_t* existing, const wchar_t* destination, BOOL moveSource)
{
    if (Queueable(existing) && Queueable(destination) && MoveOnRestart(existing, destination, moveSource))
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

} // namespace VnWide
