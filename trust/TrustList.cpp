/*
 * Keeps a trust list loaded per TrustList object and can replace its file with a newer signed
 * candidate. Every load goes through ReadVerifiedList, which holds the file by handle, locks it
 * shared across processes, reads it whole and checks its signature through that handle before
 * parsing the same bytes. Within a process, m_lock guards m_loaded and m_data: readers take it
 * shared, while Load, Reload, Discard and the end of InstallCandidate take it exclusive and call
 * the Locked helpers, which expect it held. Between processes, an installer takes an exclusive
 * file lock on the current list and adds the reload atom.
 */
#include "trust/TrustList.h"

#include "platform/DirectoryTree.h"
#include "platform/Handles.h"
#include "platform/Path.h"
#include "platform/RestartQueue.h"
#include "trust/BuiltinTrustList.h"
#include "trust/HeldFile.h"

#include <shlwapi.h>

#include <vector>

namespace VnTrust {

// Holds the lock shared for its own lifetime; the lock it refers to must outlive it.
class TrustList::CSharedLock
{
public:
    explicit CSharedLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockShared(&m_lock); }
    ~CSharedLock() { ReleaseSRWLockShared(&m_lock); }
    CSharedLock(const CSharedLock&) = delete;
    CSharedLock& operator=(const CSharedLock&) = delete;

private:
    SRWLOCK& m_lock;
};

class TrustList::CExclusiveLock
{
public:
    explicit CExclusiveLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ~CExclusiveLock() { ReleaseSRWLockExclusive(&m_lock); }
    CExclusiveLock(const CExclusiveLock&) = delete;
    CExclusiveLock& operator=(const CExclusiveLock&) = delete;

private:
    SRWLOCK& m_lock;
};

namespace {

// A whole-file lock between processes, released with the handle's owner.
class CFileLock
{
public:
    // Offset 0 with length MAXDWORD:MAXDWORD covers the whole file whatever its size. Without
    // LOCKFILE_FAIL_IMMEDIATELY the call waits for a conflicting lock. When it fails, Locked() is
    // false and Release does nothing.
    CFileLock(HANDLE file, bool exclusive) : m_file(file)
    {
        OVERLAPPED at = {};
        m_locked = LockFileEx(m_file, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, MAXDWORD, MAXDWORD, &at);
    }
    ~CFileLock() { Release(); }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;
    bool Locked() const { return m_locked; }
    // Clearing m_locked makes an early Release and the destructor unlock at most once.
    void Release()
    {
        OVERLAPPED at = {};
        if (m_locked)
            UnlockFileEx(m_file, 0, MAXDWORD, MAXDWORD, &at);
        m_locked = false;
    }

private:
    HANDLE m_file;
    bool m_locked = false;
};

// Asks only for reading and shares everything, so it opens even while readers hold the file
// ByHandle; ReplaceFileWith uses it to carry the exclusive file lock.
CHandle OpenShared(const std::wstring& path)
{
    return CHandle(CreateFileW(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Refuses a file over kMaxTrustListBytes before allocating, rewinds so earlier reads on the handle
// don't matter, and needs one ReadFile to return every byte; an empty file succeeds with bytes
// empty.
bool ReadWholeFile(HANDLE file, std::vector<std::uint8_t>& bytes)
{
    LARGE_INTEGER size = {};
    LARGE_INTEGER start = {};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > static_cast<LONGLONG>(kMaxTrustListBytes) ||
        !SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                             read == bytes.size());
}

bool IsExistingFile(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "C:\a\trusted.js" gives "C:\a"; a name without any slash gives an empty string.
std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// One read, then the signature checked through the same handle: nobody can write the file while it is
// held, so the bytes verified are the bytes parsed (and, for a candidate, the bytes installed). The
// shared lock keeps an installer of a new list waiting meanwhile; renaming the file away is allowed,
// since it changes nothing this handle reads.
bool ReadVerifiedList(const std::wstring& path, TrustListSignatureCheck signatureCheck, TrustListData& data,
                      std::vector<std::uint8_t>& bytes)
{
    if (path.empty() || !IsExistingFile(path))
        return false;
    CHeldFile file;
    if (file.Open(path, CHeldFile::Use::ByHandle) != ERROR_SUCCESS)
        return false;
    // Shared, so readers in several processes don't block each other, while an installer's
    // exclusive lock waits for them; the wait has no timeout.
    CFileLock fileLock(file.Handle(), false);
    if (!fileLock.Locked() || !ReadWholeFile(file.Handle(), bytes) ||
        !signatureCheck(file.Handle(), path.c_str()))
        return false;
    // The bytes are in memory, so the installer may proceed; the held handle still keeps writers
    // out until return.
    fileLock.Release();
    TrustSections sections;
    return ParseTrustList(WidenTrustListBytes(bytes.data(), bytes.size()), sections) &&
           InterpretTrustList(sections, data);
}

bool WriteWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes)
{
    // No sharing, so nothing else opens the staging file while it is written.
    CHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    bool whole = file && (bytes.empty() || (WriteFile(file.Get(), bytes.data(),
                                                      static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                            written == bytes.size()));
    // Closed before the delete, because a file open without FILE_SHARE_DELETE can't be deleted by
    // name; a short or failed write leaves no staging file behind.
    file.Reset();
    if (!whole)
        DeleteFileW(path.c_str());
    return whole;
}

} // namespace

TrustList::TrustList(std::wstring path, TrustListSignatureCheck signatureCheck)
    : m_path(std::move(path)), m_signatureCheck(signatureCheck)
{
}

TrustList& TrustList::Process()
{
    static TrustList list(DefaultPath());
    return list;
}

std::wstring TrustList::DefaultPath()
{
    wchar_t root[MAX_PATH] = {};
    // "C:\Windows" becomes "C:\", so the list is looked for under that drive. An empty result
    // makes every load fail, since ReadVerifiedList refuses an empty path.
    if (!GetWindowsDirectoryW(root, MAX_PATH) || !PathStripToRootW(root))
        return std::wstring();
    return VnPath::Join(root, L"Program Files\\Common Files\\Varnex\\Platform\\Core\\trusted.js");
}

bool TrustList::IsLoaded() const
{
    CSharedLock lock(m_lock);
    return m_loaded;
}

std::uint32_t TrustList::Version() const
{
    CSharedLock lock(m_lock);
    return m_loaded ? m_data.version : 0;
}

bool TrustList::Load()
{
    CExclusiveLock lock(m_lock);
    return LoadLocked();
}

bool TrustList::Reload()
{
    CExclusiveLock lock(m_lock);
    DiscardLocked();
    return LoadLocked();
}

void TrustList::Discard()
{
    CExclusiveLock lock(m_lock);
    DiscardLocked();
}

bool TrustList::CheckSigner(HANDLE file, const wchar_t* path, std::uint32_t minimumExclusive) const
{
    CSharedLock lock(m_lock);
    // CheckFileAgainstTrustLists passes the built-in version here, so a disk list no newer than
    // the built-in one adds nothing.
    return m_loaded && m_data.version > minimumExclusive && CheckAuthenticodeSigner(file, path, m_data);
}

bool TrustList::LoadLocked()
{
    // A failed read leaves m_data and m_loaded as they were, so after Reload's discard a failure
    // leaves nothing loaded.
    if (m_loaded)
        return true;
    TrustListData data;
    std::vector<std::uint8_t> bytes;
    if (!ReadVerifiedList(m_path, m_signatureCheck, data, bytes))
        return false;
    m_data = std::move(data);
    m_loaded = true;
    return true;
}

void TrustList::DiscardLocked()
{
    m_data = TrustListData();
    m_loaded = false;
}

bool TrustList::InstallCandidate(const wchar_t* candidate)
{
    TrustListData staged;
    std::vector<std::uint8_t> bytes;
    // bytes are exactly what the signature check read through the candidate's handle, and they are
    // what gets written, not the candidate file.
    if (!candidate || !ReadVerifiedList(candidate, m_signatureCheck, staged, bytes))
        return false;
    // E.g. with version 7 loaded, a candidate of 7 is refused; one at or below
    // kBuiltinTrustListVersion is refused even when nothing is loaded.
    if ((IsLoaded() && Version() >= staged.version) || staged.version <= kBuiltinTrustListVersion)
        return false;
    CExclusiveLock lock(m_lock);
    if (!ReplaceFileWith(bytes))
        return false;
    // Never deleted, so in other processes each failed signer check of a loaded list reloads from
    // then on.
    GlobalAddAtomW(kTrustListReloadAtom);
    // The replaced file is read back and verified again from disk rather than taking staged as it
    // is.
    DiscardLocked();
    return LoadLocked();
}

bool TrustList::ReplaceFileWith(const std::vector<std::uint8_t>& list)
{
    CHandle current = OpenShared(m_path);
    DWORD openError = current ? ERROR_SUCCESS : GetLastError();
    // A missing file or folder is allowed, as for the first install; any other open error stops
    // it.
    if (!current && openError != ERROR_FILE_NOT_FOUND && openError != ERROR_PATH_NOT_FOUND)
        return false;
    // Waits until every reader in every process has dropped its shared lock; with no current file
    // no lock is needed.
    CFileLock fileLock(current.Get(), true);
    if (current && !fileLock.Locked())
        return false;
    std::wstring folder = FolderOf(m_path);
    DWORD error = 0;
    if (!CreateDirectoryTree(folder.c_str(), &error) && error != ERROR_ALREADY_EXISTS)
        return false;
    // A fixed name in the list's own folder, so the rename below stays on one volume.
    std::wstring staged = VnPath::Join(folder, L"trusted.tmp");
    if (!WriteWholeFile(staged, list))
        return false;
    bool replaced = IsExistingFile(m_path) ? ReplaceFileW(m_path.c_str(), staged.c_str(), nullptr,
                                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                           : MoveFileW(staged.c_str(), m_path.c_str());
    // When neither works now, the move is scheduled for the restart and noted, but false is still
    // returned, so InstallCandidate neither signals nor reloads.
    if (!replaced &&
        MoveFileExW(staged.c_str(), m_path.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
        VnNoteRestartOperation(staged, m_path);
    return replaced;
}

bool CheckFileAgainstTrustLists(TrustList& list, HANDLE file, const wchar_t* path)
{
    if (list.IsLoaded()) {
        if (list.CheckSigner(file, path))
            return true;
        // E.g. a signer added by another process's install is found by the second CheckSigner
        // after the reload.
        return GlobalFindAtomW(kTrustListReloadAtom) != 0 && list.Reload() && list.CheckSigner(file, path);
    }
    // The built-in list is tried first without touching the disk; a disk list then counts only if
    // its version is above the built-in one.
    if (CheckAuthenticodeSigner(file, path, BuiltinTrustList()))
        return true;
    return list.Load() && list.CheckSigner(file, path, kBuiltinTrustListVersion);
}

} // namespace VnTrust
