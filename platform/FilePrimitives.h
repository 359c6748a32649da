#pragma once
#include <windows.h>

#include <string>
#include <vector>

// File primitives that never give up: what cannot be deleted or replaced now is queued on the
// system's pending rename list for the next restart. Paths are ANSI and shorter than MAX_PATH;
// a longer path (also one built from a folder and a found name) is treated as a failure. None of them
// goes through a link in a folder above its item: the deletions and moves hold those folders from the
// volume's root down while they act (CVnHeldLevels), and fail with kVnErrorLinkInPath (PathLinks.h)
// where one is a link.

// 1 when the path exists and is not a folder (a wildcard tests its first match).
BOOL IsExistingFile(const char* path);
// folderWanted 1: 0 when the path is an existing folder; folderWanted 0: 0 when it is an existing
// file; 1 otherwise, also for a null path.
BOOL IsMissingFolder(const char* path, BOOL folderWanted);
// Creates the folder and its missing parents, relative paths against the current directory, each
// level with the list of a product's folders (VnCreateProductFolder); a level that exists keeps its
// own. A plain file standing where a folder must be is deleted. 0 on success, 1 on failure.
int CreateDirectoryPath(const char* path);
// Whether a restart-time entry may name path: the system's rename pass runs at boot as SYSTEM and by
// path, long after any check, so no folder above the item may be a link and only the engine's own
// accounts may write the item or its folder, or replace a folder above it (VnJudgePath). 0;
// kVnErrorLinkInPath, or ERROR_ACCESS_DENIED from the write-access judge, with the offending level and why.
DWORD VnCheckRestartEntry(const wchar_t* path, std::wstring* offending = nullptr,
                          std::string* reason = nullptr);
// Moves (moveSource 1) or copies (0) existing onto destination at the next restart, through a
// "vninst" temporary file beside the destination; without destination, deletes existing at restart.
// Non-zero on success. Where VnCheckRestartEntry refuses either path nothing is queued and the last
// error is its answer: the item stays, and the caller says so with refused, which then names each path
// refused and why ("<level> is a link" or "<level>: <who may write it>").
BOOL MoveFileOnRestart(const char* existing, const char* destination, BOOL moveSource,
                       std::vector<std::string>* refused = nullptr);
// Deletes the matches of a wildcard path (folders only when recursive), queueing what is locked.
// Non-zero when there were matches and each was deleted or queued.
BOOL DeleteMatchingFiles(const char* pattern, BOOL recursive);
// Deletes a folder with its contents, queueing what is locked. Refuses paths under 4 characters.
BOOL DeleteDirectoryTree(const char* folder, BOOL recursive);
// DeleteDirectoryTree carried out on the UTF-16 form of the path (thread's ANSI code page).
BOOL VnDeleteDirectoryA(const char* folder, BOOL recursive);
// Tests: called with the path of each folder a tree deletion has opened and checked, before it reads
// its names, so that a test can change the tree there as another process could. Returns the previous.
using VnTreeStepHook = void (*)(const std::wstring& path);
VnTreeStepHook VnSetTreeStepHook(VnTreeStepHook hook);

// DeleteFileA, RemoveDirectoryA and MoveFileExA under the same hold: FALSE with kVnErrorLinkInPath
// when a folder above an item is a link, 32 while another process holds one for renaming it. A file is
// deleted through a handle opened without following a link (its read-only attribute cleared); a folder link
// is removed as a link. Both act through a handle opened relative to the held level above the item
// (a folder a scope held is opened once more through its own handle), never by the path again.
BOOL VnDeleteFile(const char* path);
BOOL VnRemoveFolder(const char* path);
BOOL VnMoveFileNow(const char* existing, const char* destination, DWORD flags);
// MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT (and flags) once VnCheckRestartEntry allows both paths;
// the last error is its answer otherwise, and refused says why as MoveFileOnRestart's does. No
// temporary file, unlike MoveFileOnRestart.
BOOL VnMoveAtRestart(const char* existing, const char* destination, DWORD flags,
                     std::vector<std::string>* refused = nullptr);

// The UTF-16 forms: Win32 error codes instead of the ANSI forms' results.
namespace VnWide {
// CreateDirectoryPath on the UTF-16 form of an ANSI path (thread's ANSI code page): 0 created,
// ERROR_ALREADY_EXISTS when it already was a folder, ERROR_INVALID_PARAMETER for an empty path,
// ERROR_CANNOT_MAKE when some level cannot be created.
DWORD CreateDirectoryPath(const char* path);
// MoveFileOnRestart on UTF-16 paths: 0 on success, the Win32 error of the failing step otherwise.
DWORD MoveFileOnRestart(const wchar_t* existing, const wchar_t* destination, BOOL moveSource);
} // namespace VnWide
