#pragma once
// A folder of an existing tree that work goes into (a merge places names in it, sets names in it
// aside): opened once by its path without following a link, held without delete sharing so that
// nobody renames it away or deletes it while it is held, and judged through that handle (a folder that
// passes lets nobody else turn it into a mount point). Names inside it are opened and renamed relative to the
// handle (platform/FolderWalk.h), never by a path someone could redirect between a check and the act.
#include "platform/Handles.h"

#include <windows.h>

#include <string>

struct VnHeldFolder
{
    CHandle handle;
    // The path it was held by, for logs.
    std::wstring path;
    // Where the system placed it when it was held: a name opened inside must resolve below it.
    std::wstring resolved;
};

// Holds the existing folder at a full path. 0; kVnErrorLinkInPath when it is a link (by its attributes,
// or because the system resolved it elsewhere than its parent's name for it); ERROR_DIRECTORY when
// it is a file; or the error of opening it.
DWORD VnHoldFolder(const std::wstring& path, VnHeldFolder& folder);
// The same for name inside a held folder, opened relative to its handle.
DWORD VnHoldChildFolder(const VnHeldFolder& parent, const std::wstring& name, VnHeldFolder& folder);

// Opens name inside the held folder relative to its handle, or the full path name when parent is
// null, without following a link; kVnErrorLinkInPath when the item is a link (by its attributes, or
// resolved elsewhere than below its folder), which is then left alone.
DWORD VnOpenUnlinked(const VnHeldFolder* parent, const std::wstring& name, DWORD access, DWORD share,
                     CHandle& item);

// Whether two handles are one file or folder (the volume's and the file's index).
bool VnIsSameObject(HANDLE one, HANDLE other);

// Whether its path names the held folder still, itself and not through a link. Windows keeps a held
// folder in place; this shows where a system does not (Wine lets a Unix rename move it).
bool VnHeldFolderIsInPlace(const VnHeldFolder& folder);
