#pragma once
#include "platform/Handles.h"

#include <windows.h>

#include <string>
#include <vector>

// Work inside a tree through handles: a folder is opened once, listed through its handle, and each
// name in it is opened relative to that handle without following a link. A folder swapped for a
// link after it was listed is then never entered, and what is deleted or changed is what was opened.

struct VnFolderEntry
{
    std::wstring name;
    DWORD attributes = 0;
};

enum class VnLinkKind
{
    // The item opened is the one its name gives.
    None,
    // The handle is the link itself (Windows opens a reparse point as such).
    Itself,
    // The handle is what the link points to: the system followed it (Wine does for its Unix links).
    Followed,
};

// Opens an existing item by its full path without following a link at its last level.
DWORD VnOpenItem(const std::wstring& path, DWORD access, DWORD share, CHandle& item);
// Opens name inside the held folder, relative to its handle, without following a link.
DWORD VnOpenChild(HANDLE folder, const std::wstring& name, DWORD access, DWORD share, CHandle& child);
// Makes the folder name inside the held folder, relative to its handle, with the descriptor (null: the
// inherited list), and opens it: ERROR_ALREADY_EXISTS when the name is taken, whatever it is.
DWORD VnMakeChildFolder(HANDLE folder, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                        DWORD access, DWORD share, CHandle& child);
// The names a held folder holds, read through its handle; "." and ".." are left out.
DWORD VnListFolder(HANDLE folder, std::vector<VnFolderEntry>& entries);
// The item's full path as the system resolved it ("C:\..." or "\\server\share\..."); empty where the
// system cannot say (systems before Vista).
std::wstring VnResolvedPath(HANDLE item);
// Whether an opened item is a link: by its attributes, or by a resolved path other than expected
// (the folder's resolved path and the name it was opened by; empty expected skips that test).
VnLinkKind VnLinkOf(HANDLE item, const std::wstring& expected);
// Deletes the item through its handle (opened with DELETE and FILE_WRITE_ATTRIBUTES), clearing its
// read-only attribute first; a folder must be empty. The name goes when the last handle closes.
DWORD VnDeleteThrough(HANDLE item);
// Renames the item (opened with DELETE) to name inside the held folder, relative to its handle, or to
// name as a full path ("C:\..." or "\\server\share\...") when folder is null. Never replaces an
// existing name (ERROR_ALREADY_EXISTS). On Windows a folder renamed or swapped for a link after it was
// opened neither loses the item nor takes it; Wine renames by the paths the handles were opened with.
DWORD VnRenameThrough(HANDLE item, HANDLE folder, const std::wstring& name);
// The item's attributes read through its handle, or INVALID_FILE_ATTRIBUTES (last error set).
DWORD VnAttributesOf(HANDLE item);
// Number of names the item has (hard links), or 0 when it cannot be read.
DWORD VnNameCount(HANDLE item);
