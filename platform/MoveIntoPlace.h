#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Moves a file of a folder only administrators can write (the engine's working folder) to target on
// the same volume, ending as a copy made there would: with the access list a new file in the target's
// folder inherits (a moved file keeps the one it had) and created now (a copy is a new file; its
// last write is the source's, as a move keeps it). All of it goes through one handle opened without
// sharing before the move: nobody can open the file until it has its new list, and the list is set on
// the file that was moved. A file with a second name is refused (ERROR_NOT_SUPPORTED): the list would
// reach it by that name too. When the list cannot be set the file goes back to source. 0, or the
// error; the file is then where it was.
DWORD VnMoveIntoPlace(const std::wstring& source, const std::wstring& target);

// The list the system gives a new file in a folder whose descriptor is folder, when the file's owner is
// owner: the folder's entries that files inherit, allowing or denying, with generic rights mapped to a
// file's and CREATOR OWNER standing for owner, marked inherited. ERROR_NOT_SUPPORTED when the file
// would get something else: its creator's default list (the folder passes on nothing) or entries of
// other kinds (object, conditional) or for CREATOR GROUP, which the engine does not work out itself.
DWORD VnInheritedFileList(PSECURITY_DESCRIPTOR folder, PSID owner, std::vector<BYTE>& list);
