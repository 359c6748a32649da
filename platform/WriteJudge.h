#pragma once
// Who besides the engine's own accounts may change a file, or what lies beside it, and who may own what
// the engine holds or takes. Whatever an elevated engine or its SYSTEM service runs, loads or deletes at
// a later moment must not lie where a standard user can write: that user could replace it, or plant the
// libraries it loads from its own folder. What another account owns, it may change at will.
#include <windows.h>

#include <string>
#include <utility>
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

// The judge's answer, worked out once and used both for the decision and for the log line.
class CVnVerdict
{
public:
    // Allowed.
    CVnVerdict() = default;
    // error is ERROR_ACCESS_DENIED for what the rule refuses, or the error that kept the judge from
    // answering; level is the path the refusal is about, when it names one.
    static CVnVerdict Refused(std::string why, DWORD error = ERROR_ACCESS_DENIED, std::wstring level = {});

    bool Allowed() const { return m_error == ERROR_SUCCESS; }
    DWORD Error() const { return m_error; }
    const std::wstring& Level() const { return m_level; }
    const std::string& Why() const { return m_why; }
    // "<level>: <why>", or why alone where no level is named; empty when allowed. In the system's
    // ANSI code page, the one the engine's narrow paths are in: a level it names is the name the log
    // and the file functions use.
    std::string Text() const;

private:
    DWORD m_error = ERROR_SUCCESS;
    std::wstring m_level;
    std::string m_why;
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

// The account the engine runs as (the installing user), as a SID string; empty when the token cannot be
// read. Not a trusted writer by itself: see VnTrustedOwnSid.
std::string VnOwnSidString();

// The write rule over one descriptor: allowed when only SYSTEM, Administrators, TrustedInstaller and
// ownSid (VnTrustedOwnSid, or the installing user where a caller asks whether only that user could
// have) own and may change the object in that scope. Deny entries are not counted on: a later allow in
// another order, or a group, could undo them.
CVnVerdict VnJudgeDescriptor(PSECURITY_DESCRIPTOR descriptor, const std::string& ownSid,
                             VnWriteScope scope = VnWriteScope::Contents);

// The write rule over one item held open with READ_CONTROL: its own owner and list, read through that
// handle (VnReadHeldSecurity), in that scope.
CVnVerdict VnJudgeHeldItem(HANDLE item, const std::wstring& path, VnWriteScope scope);

// The write rule over the item and every folder above it, read now by path (each level's own
// descriptor, a link's own and not its target's): the item and its folder in the Contents scope, the
// rest in the Above scope, ownSid counted among the trusted writers. Refused with the offending level,
// ERROR_ACCESS_DENIED or the error of reading it; a missing level ends the walk (nothing below it
// exists).
CVnVerdict VnJudgePath(const std::wstring& path, const std::string& ownSid = VnTrustedOwnSid());
// The same for a narrow path, made full first: a relative name is judged where the system would open
// it now, from the current folder.
CVnVerdict VnJudgePath(const std::string& path);

// The same rule for a folder searched for what loads (a PATH entry): the folder in the Contents scope,
// every folder above it in the Above scope. A missing level is refused with ERROR_PATH_NOT_FOUND:
// whoever may add to the level above could make it later.
CVnVerdict VnJudgeSearchedFolder(const std::wstring& folder);

// The owner rule: what another account owns may not hold or take what the engine writes. Allowed when
// the owner is SYSTEM, Administrators, TrustedInstaller or ownSid (VnTrustedOwnSid: objects an elevated
// administrator makes are owned by Administrators; Wine gives every object its user).
CVnVerdict VnJudgeOwner(const std::string& ownerSid, const std::string& ownSid = VnTrustedOwnSid());
// The owner rule over a file or folder held open with READ_CONTROL, its owner read as
// VnReadHeldSecurity reads it.
CVnVerdict VnJudgeHeldOwner(HANDLE item, const std::wstring& path);
// The owner rule over an existing kernel object: the default owner of what this process makes counts
// beside the trusted owners.
CVnVerdict VnJudgeObjectOwner(HANDLE object);

// A file's or folder's own owner and access list, read through a handle (a link's own, never its
// target's). 0 or the error.
DWORD VnReadItemSecurity(const std::wstring& path, std::vector<BYTE>& descriptor);

// The same through a handle the caller holds (opened with READ_CONTROL); a reader a test set with
// VnSetReadSecurity answers for path instead.
DWORD VnReadHeldSecurity(HANDLE item, const std::wstring& path, std::vector<BYTE>& descriptor);

// The one seam of the judges: how a file's or folder's descriptor is read, by path or through a held
// handle (Wine reports every object as the running user's, with no write for others; a test shows a
// user-writable folder or another account's file through this). 0, ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND for a missing level, or the error. Null puts the real reader back; returns the
// previous one.
using VnReadSecurityFn = DWORD (*)(const std::wstring& path, std::vector<BYTE>& descriptor);
VnReadSecurityFn VnSetReadSecurity(VnReadSecurityFn read);
// The reader in use: VnReadItemSecurity, or the one a test set.
DWORD VnReadSecurity(const std::wstring& path, std::vector<BYTE>& descriptor);
