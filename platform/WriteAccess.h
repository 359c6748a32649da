#pragma once
// Who besides the engine's own accounts may change a file, or what lies beside it. Whatever an elevated
// engine or its SYSTEM service runs, loads or deletes at a later moment must not lie where a standard
// user can write: that user could replace it, or plant the libraries it loads from its own folder.
#include <windows.h>

#include <string>
#include <vector>

// How much of a level's access matters.
enum class VnWriteScope
{
    // The item, or the folder it lies in: writing it, adding to it, deleting or renaming what it holds.
    Contents,
    // A folder further up: only replacing what it holds (delete, delete child, owner, access list).
    // Adding a new name there cannot change the existing levels below (every volume's root lets
    // Authenticated Users create folders).
    Above,
};

// SYSTEM, Administrators, TrustedInstaller, or ownSid when it is not empty.
bool VnIsTrustedWriter(const std::string& sid, const std::string& ownSid);

// The account the engine runs as counts beside those only where no standard user's program can act as
// it: when it is SYSTEM, or when it owns the system folder as the platform's owner of everything (Wine
// gives every object the running user). Under UAC an elevated administrator's token user is the very
// account that user's unelevated programs run as, so it counts for nothing. tokenUser or empty.
std::string VnTrustedAccount(const std::string& tokenUser, const std::string& systemFolderOwner);

// VnTrustedAccount of this process, worked out once: the ownSid every judge of the engine is given.
const std::string& VnTrustedOwnSid();

// Empty when only SYSTEM, Administrators, TrustedInstaller and ownSid (VnTrustedOwnSid, or the
// installing user where a caller asks whether only that user could have) own and may change the object in
// that scope; otherwise why not. Deny entries are not counted on: a later allow in another order, or a group,
// could undo them.
std::string VnWriteAccessRefusal(PSECURITY_DESCRIPTOR descriptor, const std::string& ownSid,
                                 VnWriteScope scope = VnWriteScope::Contents);

// A file's or folder's own owner and access list, read through a handle (a link's own, never its
// target's). 0 or the error.
DWORD VnReadItemSecurity(const std::wstring& path, std::vector<BYTE>& descriptor);

// The same through a handle the caller holds (opened with READ_CONTROL); a reader a test set with
// VnSetReadSecurity answers for path instead.
DWORD VnReadHeldSecurity(HANDLE item, const std::wstring& path, std::vector<BYTE>& descriptor);

// The judge over one item held open with READ_CONTROL: its own owner and list, read through that
// handle (VnReadHeldSecurity), in that scope. Empty when trusted, otherwise why.
std::string VnHeldItemRefusal(HANDLE item, const std::wstring& path, VnWriteScope scope);

// The account the engine runs as (the installing user), as a SID string; empty when the token cannot be
// read. Not a trusted writer by itself: see VnTrustedOwnSid.
std::string VnOwnSidString();

// The same judge over the item and every folder above it, read now by path (each level's own
// descriptor, a link's own and not its target's): the item and its folder in the Contents scope, the
// rest in the Above scope. 0, or ERROR_ACCESS_DENIED with the offending level and why, or the error of
// reading a level; a missing level ends the walk (nothing below it exists).
DWORD VnCheckAdminOnlyPath(const std::wstring& path, std::wstring* offending = nullptr,
                           std::string* reason = nullptr);
// The same walk with ownSid counted among the trusted writers.
DWORD VnCheckWritersOfPath(const std::wstring& path, const std::string& ownSid,
                           std::wstring* offending = nullptr, std::string* reason = nullptr);

// The same judge for a folder searched for what loads (a PATH entry): the folder in the Contents scope,
// every folder above it in the Above scope. ERROR_PATH_NOT_FOUND for a missing level: whoever may add
// to the level above could make it later.
DWORD VnCheckAdminOnlyFolder(const std::wstring& folder, std::wstring* offending = nullptr,
                             std::string* reason = nullptr);

// Tests: how a level's descriptor is read (Wine reports every folder as the running user's, with no
// write for others; a test shows a user-writable folder through this). 0, ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND for a missing level, or the error. Null puts the real reader back; returns the
// previous one.
using VnReadSecurityFn = DWORD (*)(const std::wstring& path, std::vector<BYTE>& descriptor);
VnReadSecurityFn VnSetReadSecurity(VnReadSecurityFn read);
