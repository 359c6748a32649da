/*
 * Works inside folders through handles, using ntdll's native calls. Each call is looked up on
 * first use and kept in a function-local static; when a call is missing, the functions report
 * ERROR_CALL_NOT_IMPLEMENTED, INVALID_FILE_ATTRIBUTES or 0. Children are opened or made relative
 * to a held folder's handle with NtCreateFile, and folders are listed with NtQueryDirectoryFile.
 * Renames, deletes and attribute reads act on an item's own handle through NtSetInformationFile
 * and NtQueryInformationFile. The local structs match the layouts those calls read or fill, and
 * ToWin32 turns their NTSTATUS results into Win32 errors.
 */
#include "platform/FolderWalk.h"

#include "platform/LastError.h"
#include "platform/RuntimeFunctions.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <cwchar>

namespace {

// The native calls exist on every system the engine runs on; kernel32's handle forms of them begin
// with Vista.
using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                    PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFn = LONG(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, int,
                                            BOOLEAN, PUNICODE_STRING, BOOLEAN);
using NtSetInformationFileFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, int);
using NtQueryInformationFileFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, int);
using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// These are native dispositions, create options and information classes. kFileOpen opens only an
// existing item, and kFileCreate fails when the name is already taken.
constexpr ULONG kFileOpen = 1;
constexpr ULONG kFileCreate = 2;
constexpr ULONG kFileDirectoryFile = 0x1;
constexpr ULONG kFileSynchronousIoNonAlert = 0x20;
constexpr ULONG kFileOpenForBackupIntent = 0x4000;
constexpr ULONG kFileOpenReparsePoint = 0x200000;
constexpr int kFileDirectoryInformation = 1;
constexpr int kFileBasicInformation = 4;
constexpr int kFileStandardInformation = 5;
constexpr int kFileRenameInformation = 10;
constexpr int kFileDispositionInformation = 13;
constexpr LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);

// Entries of this layout are packed one after another: nextEntryOffset is the byte distance to the
// next entry (0 on the last), and fileName holds fileNameLength bytes with no terminating null.
struct DirectoryInformation
{
    ULONG nextEntryOffset;
    ULONG fileIndex;
    LARGE_INTEGER times[4];
    LARGE_INTEGER endOfFile;
    LARGE_INTEGER allocationSize;
    ULONG fileAttributes;
    ULONG fileNameLength;
    WCHAR fileName[1];
};

// fileName is read relative to rootDirectory when one is given, and otherwise as a full native
// path. The buffer is allocated past the one-character array to hold the whole name.
struct RenameInformation
{
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength;
    WCHAR fileName[1];
};

// There are four times (creation, last access, last write, change), followed by the attribute
// bits.
struct BasicInformation
{
    LARGE_INTEGER times[4];
    ULONG fileAttributes;
};

// numberOfLinks is the count of hard links that name the item.
struct StandardInformation
{
    LARGE_INTEGER allocationSize;
    LARGE_INTEGER endOfFile;
    ULONG numberOfLinks;
    BOOLEAN deletePending;
    BOOLEAN directory;
};

// Returns the ntdll export of that name, or null when it cannot be found.
template <class Fn> Fn Native(const char* name)
{
    CModule unused;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(VnRuntime::Resolve(L"ntdll.dll", name, &unused)));
}

// NTSTATUS values with the top bit set are negative as a LONG, so warnings such as
// kStatusNoMoreFiles also become errors here.
DWORD ToWin32(LONG status)
{
    return status >= 0 ? ERROR_SUCCESS : VnRuntime::RtlNtStatusToDosError(status);
}

bool IsDotName(const std::wstring& name)
{
    return name == L"." || name == L"..";
}

// The native form of a full path: "\\??\\C:\\..." or "\\??\\UNC\\server\\share\\...".
std::wstring NativePath(const std::wstring& path)
{
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        return L"\\??\\" + path.substr(4);
    if (path.compare(0, 2, L"\\\\") == 0)
        return L"\\??\\UNC\\" + path.substr(2);
    return L"\\??\\" + path;
}

} // namespace

DWORD VnOpenItem(const std::wstring& path, DWORD access, DWORD share, CHandle& item)
{
    // Backup semantics let a folder be opened, and the reparse flag opens a link as itself rather
    // than its target.
    item.Reset(CreateFileW(path.c_str(), access | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return item ? ERROR_SUCCESS : VnLastErrorOr(ERROR_OPEN_FAILED);
}

namespace {

// Opens or makes the item called name with the held folder as the root of the lookup. The
// descriptor is applied only when the call creates the item.
DWORD CreateChild(HANDLE folder, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor, DWORD access,
                  DWORD share, ULONG disposition, ULONG options, CHandle& child)
{
    static const auto create = Native<NtCreateFileFn>("NtCreateFile");
    if (!create)
        return ERROR_CALL_NOT_IMPLEMENTED;
    // A name with a separator would leave the folder the handle holds.
    if (name.empty() || IsDotName(name) || name.find_first_of(L"\\/") != std::wstring::npos)
        return ERROR_INVALID_NAME;
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    // UNICODE_STRING lengths count bytes, without a terminating null.
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK io = {};
    HANDLE opened = nullptr;
    // Synchronous I/O needs SYNCHRONIZE access. With it, the calls made later without an event
    // wait for their own completion.
    const LONG status = create(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share,
                               disposition, kFileSynchronousIoNonAlert | options, nullptr, 0);
    if (status < 0)
        return ToWin32(status);
    child.Reset(opened);
    return ERROR_SUCCESS;
}

} // namespace

DWORD VnOpenChild(HANDLE folder, const std::wstring& name, DWORD access, DWORD share, CHandle& child)
{
    return CreateChild(folder, name, nullptr, access, share, kFileOpen,
                       kFileOpenForBackupIntent | kFileOpenReparsePoint, child);
}

DWORD VnMakeChildFolder(HANDLE folder, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                        DWORD access, DWORD share, CHandle& child)
{
    // kFileCreate makes the directory only if the name is free, so an existing item, link or file
    // is never opened in its place.
    return CreateChild(folder, name, descriptor, access, share, kFileCreate,
                       kFileDirectoryFile | kFileOpenForBackupIntent, child);
}

DWORD VnListFolder(HANDLE folder, std::vector<VnFolderEntry>& entries)
{
    static const auto query = Native<NtQueryDirectoryFileFn>("NtQueryDirectoryFile");
    if (!query)
        return ERROR_CALL_NOT_IMPLEMENTED;
    entries.clear();
    // Entries begin with 8-byte fields, so the buffer is aligned to 8.
    alignas(8) BYTE buffer[16384];
    // The first query restarts the scan, so a handle that was listed before is read again from its
    // first entry. Later queries continue from where the last one stopped.
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        IO_STATUS_BLOCK io = {};
        const LONG status = query(folder, nullptr, nullptr, nullptr, &io, buffer, sizeof(buffer),
                                  kFileDirectoryInformation, FALSE, nullptr, restart);
        // This status is negative, so it has to be tested before the general failure check below.
        if (status == kStatusNoMoreFiles)
            return ERROR_SUCCESS;
        if (status < 0)
            return ToWin32(status);
        for (size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const DirectoryInformation*>(buffer + offset);
            std::wstring name(entry->fileName, entry->fileNameLength / sizeof(wchar_t));
            if (!IsDotName(name))
                entries.push_back({std::move(name), entry->fileAttributes});
            if (!entry->nextEntryOffset)
                break;
            offset += entry->nextEntryOffset;
        }
    }
}

std::wstring VnResolvedPath(HANDLE item)
{
    CModule unused;
    static const auto finalPath = reinterpret_cast<GetFinalPathFn>(
        reinterpret_cast<void*>(VnRuntime::Resolve(L"kernel32.dll", "GetFinalPathNameByHandleW", &unused)));
    if (!finalPath)
        return {};
    // If MAX_PATH is too small, the call returns the size it needs including the null, and the
    // second call uses that size. For example, a 300-character path returns 301 and then 300. A
    // result that still does not fit (the path changed in between) gives an empty string.
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = finalPath(item, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.assign(length, L'\0');
        length = finalPath(item, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    // "\\?\UNC\srv\sh\a" becomes "\\srv\sh\a" and "\\?\C:\a" becomes "C:\a". UNC is tested first
    // because it shares the shorter prefix.
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        return path.substr(4);
    return path;
}

VnLinkKind VnLinkOf(HANDLE item, const std::wstring& expected)
{
    const DWORD attributes = VnAttributesOf(item);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return VnLinkKind::Itself;
    // Without an expected path, or where the resolved path cannot be read, only the attribute test
    // decides, and the answer is None.
    if (expected.empty())
        return VnLinkKind::None;
    const std::wstring resolved = VnResolvedPath(item);
    if (resolved.empty())
        return VnLinkKind::None;
    // The comparison ignores case, matching how Windows compares names.
    return _wcsicmp(resolved.c_str(), expected.c_str()) == 0 ? VnLinkKind::None : VnLinkKind::Followed;
}

DWORD VnDeleteThrough(HANDLE item)
{
    static const auto set = Native<NtSetInformationFileFn>("NtSetInformationFile");
    static const auto query = Native<NtQueryInformationFileFn>("NtQueryInformationFile");
    if (!set || !query)
        return ERROR_CALL_NOT_IMPLEMENTED;
    IO_STATUS_BLOCK io = {};
    BasicInformation basic = {};
    LONG status = query(item, &io, &basic, sizeof(basic), kFileBasicInformation);
    // A read-only item cannot be marked for deletion, so the attribute is cleared first, and only
    // when it is set.
    if (status >= 0 && (basic.fileAttributes & FILE_ATTRIBUTE_READONLY)) {
        // Zero times leave them as they are; the attribute alone changes.
        const ULONG attributes = basic.fileAttributes & ~FILE_ATTRIBUTE_READONLY;
        basic = {};
        // An attribute value of 0 here means "leave unchanged". So an item that was only read-only
        // gets FILE_ATTRIBUTE_NORMAL: READONLY alone leaves 0, which becomes NORMAL.
        basic.fileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
        status = set(item, &io, &basic, sizeof(basic), kFileBasicInformation);
    }
    if (status < 0)
        return ToWin32(status);
    BOOLEAN deleteFile = TRUE;
    return ToWin32(set(item, &io, &deleteFile, sizeof(deleteFile), kFileDispositionInformation));
}

DWORD VnRenameThrough(HANDLE item, HANDLE folder, const std::wstring& name)
{
    static const auto set = Native<NtSetInformationFileFn>("NtSetInformationFile");
    if (!set)
        return ERROR_CALL_NOT_IMPLEMENTED;
    // A name with a separator would leave the folder the handle holds.
    if (folder && (name.empty() || IsDotName(name) || name.find_first_of(L"\\/") != std::wstring::npos))
        return ERROR_INVALID_NAME;
    // Without a folder, the full Win32 path is turned into the native form that the call expects.
    const std::wstring target = folder ? name : NativePath(name);
    const ULONG bytes = static_cast<ULONG>(target.size() * sizeof(wchar_t));
    // The buffer holds the header up to fileName, the name's bytes and one zeroed wide character
    // after them.
    std::vector<BYTE> buffer(offsetof(RenameInformation, fileName) + bytes + sizeof(wchar_t), 0);
    auto* rename = reinterpret_cast<RenameInformation*>(buffer.data());
    rename->replaceIfExists = FALSE;
    rename->rootDirectory = folder;
    rename->fileNameLength = bytes;
    memcpy(rename->fileName, target.c_str(), bytes);
    IO_STATUS_BLOCK io = {};
    return ToWin32(set(item, &io, rename, static_cast<ULONG>(buffer.size()), kFileRenameInformation));
}

// GetFileInformationByHandle would also read the volume's serial number: under Wine that is a call to
// the mount manager's process, many times the cost of the one fact asked for here.
DWORD VnAttributesOf(HANDLE item)
{
    static const auto query = Native<NtQueryInformationFileFn>("NtQueryInformationFile");
    IO_STATUS_BLOCK io = {};
    BasicInformation basic = {};
    if (!query) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_FILE_ATTRIBUTES;
    }
    const LONG status = query(item, &io, &basic, sizeof(basic), kFileBasicInformation);
    if (status < 0) {
        SetLastError(ToWin32(status));
        return INVALID_FILE_ATTRIBUTES;
    }
    return basic.fileAttributes;
}

DWORD VnNameCount(HANDLE item)
{
    static const auto query = Native<NtQueryInformationFileFn>("NtQueryInformationFile");
    IO_STATUS_BLOCK io = {};
    StandardInformation standard = {};
    // A failed query, or a missing call, gives 0.
    return query && query(item, &io, &standard, sizeof(standard), kFileStandardInformation) >= 0
               ? standard.numberOfLinks
               : 0;
}
