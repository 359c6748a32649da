#include "platform/HeldFolder.h"

#include "platform/FolderWalk.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/WriteJudge.h"

#include <vector>

namespace {

// Listing, judging and opening names inside; no DELETE: a rename into the folder opens it to add a
// name sharing reading and writing only, which a handle with DELETE would refuse.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
// No FILE_SHARE_DELETE: nobody renames or deletes the folder while it is held.
constexpr DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Wine opens its Unix links as their targets and shows them only in the attributes by path.
bool IsLinkByPath(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Where the item at a full path must resolve: below its parent as the system resolves the parent.
std::wstring ExpectedPlace(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos)
        return std::wstring();
    // "C:" alone would name the drive's current folder.
    const std::wstring parentPath = path.substr(0, slash == 2 ? 3 : slash);
    CHandle parent;
    if (VnOpenItem(parentPath, FILE_READ_ATTRIBUTES, kShareAll, parent) != ERROR_SUCCESS)
        return std::wstring();
    const std::wstring resolved = VnResolvedPath(parent.Get());
    return resolved.empty() ? resolved : VnPath::Join(resolved, path.substr(slash + 1));
}

// Resolved where its folder and name say. A short (8.3) name resolves to its long one, which is no link.
bool IsInPlace(HANDLE item, const std::wstring& where, const std::wstring& path)
{
    const VnLinkKind kind = VnLinkOf(item, where);
    if (kind != VnLinkKind::Followed)
        return kind == VnLinkKind::None;
    wchar_t longPath[MAX_PATH] = {};
    const DWORD length = GetLongPathNameW(path.c_str(), longPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const std::wstring full(longPath, length);
    const std::wstring longName = full.substr(full.find_last_of(L'\\') + 1);
    const size_t separator = where.find_last_of(L'\\');
    return separator != std::wstring::npos &&
           VnLinkOf(item, where.substr(0, separator + 1) + longName) == VnLinkKind::None;
}

DWORD Hold(CHandle& item, const std::wstring& path, VnHeldFolder& folder)
{
    const DWORD attributes = VnAttributesOf(item.Get());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return VnLastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_DIRECTORY;
    folder.resolved = VnResolvedPath(item.Get());
    folder.path = path;
    folder.handle = std::move(item);
    return ERROR_SUCCESS;
}

} // namespace

DWORD VnOpenUnlinked(const VnHeldFolder* parent, const std::wstring& name, DWORD access, DWORD share,
                     CHandle& item)
{
    const std::wstring expected = parent ? std::wstring() : ExpectedPlace(name);
    const DWORD error = parent ? VnOpenChild(parent->handle.Get(), name, access, share, item)
                               : VnOpenItem(name, access, share, item);
    if (error != ERROR_SUCCESS)
        return error;
    const std::wstring path = parent ? VnPath::Join(parent->path, name) : name;
    const std::wstring where =
        parent ? (parent->resolved.empty() ? std::wstring() : VnPath::Join(parent->resolved, name))
               : expected;
    if (IsInPlace(item.Get(), where, path) && !IsLinkByPath(path))
        return ERROR_SUCCESS;
    item.Reset();
    return kVnErrorLinkInPath;
}

DWORD VnHoldFolder(const std::wstring& path, VnHeldFolder& folder)
{
    CHandle item;
    const DWORD error = VnOpenUnlinked(nullptr, path, kHoldAccess, kHoldShare, item);
    return error == ERROR_SUCCESS ? Hold(item, path, folder) : error;
}

DWORD VnHoldChildFolder(const VnHeldFolder& parent, const std::wstring& name, VnHeldFolder& folder)
{
    CHandle item;
    const DWORD error = VnOpenUnlinked(&parent, name, kHoldAccess, kHoldShare, item);
    return error == ERROR_SUCCESS ? Hold(item, VnPath::Join(parent.path, name), folder) : error;
}

bool VnIsSameObject(HANDLE one, HANDLE other)
{
    BY_HANDLE_FILE_INFORMATION first = {};
    BY_HANDLE_FILE_INFORMATION second = {};
    return GetFileInformationByHandle(one, &first) && GetFileInformationByHandle(other, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool VnHeldFolderIsInPlace(const VnHeldFolder& folder)
{
    CHandle now;
    return !IsLinkByPath(folder.path) &&
           VnOpenItem(folder.path, FILE_READ_ATTRIBUTES, kShareAll, now) == ERROR_SUCCESS &&
           VnIsSameObject(folder.handle.Get(), now.Get());
}
