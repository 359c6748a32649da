#include "platform/WriteJudge.h"

#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/PathLinks.h"
#include "platform/SecurityFunctions.h"
#include "platform/StepClock.h"
#include "platform/Path.h"
#include "platform/TextConvert.h"

#include <aclapi.h>

#include <cstdio>
#include <optional>

namespace {

// Matched as exact text against what VnSidText gives, so no account name or other form of these
// SIDs is accepted.
constexpr const char* kTrustedWriters[] = {
    "S-1-5-18",                                                       // SYSTEM
    "S-1-5-32-544",                                                   // Administrators
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", // TrustedInstaller
};

// CREATOR OWNER and OWNER RIGHTS stand for the owner, whom the owner rule judges.
constexpr const char* kOwnerStandIns[] = {"S-1-3-0", "S-1-3-4"};

// FILE_WRITE_DATA/FILE_ADD_FILE and FILE_APPEND_DATA/FILE_ADD_SUBDIRECTORY share their bits.
constexpr ACCESS_MASK kReplacing = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
// The Contents scope counts this mask and the Above scope only kReplacing. An entry granting only
// 0x4, FILE_APPEND_DATA, which on a folder means adding a subfolder, is refused at the item and
// its folder but passes at every level above them.
constexpr ACCESS_MASK kWriting = kReplacing | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE;

// A linear search over any list of C strings; the auto parameter lets it take both arrays above.
bool IsOneOf(const std::string& sid, const auto& list)
{
    for (const char* entry : list)
        if (sid == entry)
            return true;
    return false;
}

// Sixteen bytes hold "0x", up to eight hex digits and the terminator; 0x1301bf prints as
// "0x1301bf".
std::string Hex(ACCESS_MASK mask)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(mask));
    return text;
}

// The SID and mask of an entry that grants access, or null for one that does not (deny, audit).
PSID AllowedSid(const ACE_HEADER* header, ACCESS_MASK& mask)
{
    // The callback type is taken as granting too: its header, mask and SID start lie where
    // ACCESS_ALLOWED_ACE has them, so one cast reads both types.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
        return nullptr;
    const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
    mask = ace->Mask;
    // The SID is stored inline from SidStart, so that address is the SID itself.
    return const_cast<DWORD*>(&ace->SidStart);
}

std::string DaclRefusal(PACL dacl, const std::string& ownSid, ACCESS_MASK counted)
{
    // Entries are checked in list order, and the first that gives a counted bit to an untrusted
    // account decides the text.
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry))
            return "its access list cannot be read";
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        ACCESS_MASK mask = 0;
        PSID sid = AllowedSid(header, mask);
        // Inherit-only entries apply only to what is made inside the object, not to the object.
        // Any one counted bit is enough: 0x1200a9, read and execute, holds none and passes, while
        // 0x1301bf, modify, holds DELETE and FILE_WRITE_DATA and is refused in both scopes.
        if (!sid || (header->AceFlags & INHERIT_ONLY_ACE) || !(mask & counted))
            continue;
        const std::string text = VnSidText(sid);
        // CREATOR OWNER and OWNER RIGHTS pass here because the owner check that runs before this
        // already held the owner to the trusted list.
        if (VnIsTrustedWriter(text, ownSid) || IsOneOf(text, kOwnerStandIns))
            continue;
        // Empty text, a SID VnSidText could not turn into text, is named as unreadable rather than
        // left blank.
        return (text.empty() ? std::string("an account that cannot be read") : text) + " may write it (" +
               Hex(mask) + ")";
    }
    return std::string();
}

// The reader every path walk uses; VnSetReadSecurity replaces it, and VnReadHeldSecurity compares
// against it to tell whether a test reader is set.
VnReadSecurityFn g_readSecurity = VnReadItemSecurity;

// Asks for the owner and access list only, which READ_CONTROL allows. The first call, with no
// buffer, only learns the size; a size of 0 means it failed for another reason, reported as
// VnLastErrorOr gives it.
DWORD ReadThrough(HANDLE item, std::vector<BYTE>& descriptor)
{
    constexpr SECURITY_INFORMATION kWanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetKernelObjectSecurity(item, kWanted, nullptr, 0, &needed);
    if (needed == 0)
        return VnLastErrorOr(ERROR_ACCESS_DENIED);
    descriptor.resize(needed);
    return GetKernelObjectSecurity(item, kWanted, descriptor.data(), needed, &needed)
               ? ERROR_SUCCESS
               : VnLastErrorOr(ERROR_ACCESS_DENIED);
}

// "C:\", "\\server\share\" or "\\?\C:\" before the first level; empty for a relative path.
std::wstring RootOf(const std::wstring& path, size_t firstEnd)
{
    // Looks for the last separator before firstEnd. If the first level of "C:\Windows\System32"
    // ends at 10, the separator at 2 gives "C:\"; no separator before it, as in a relative
    // "dir\x", gives empty, and so does firstEnd 0.
    const size_t separator = firstEnd == 0 ? std::wstring::npos : path.find_last_of(L"\\/", firstEnd - 1);
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

} // namespace

bool VnIsTrustedWriter(const std::string& sid, const std::string& ownSid)
{
    // The empty check keeps an unreadable SID, whose text is empty, from matching an empty ownSid.
    return IsOneOf(sid, kTrustedWriters) || (!ownSid.empty() && sid == ownSid);
}

std::string VnTrustedAccount(const std::string& tokenUser, const std::string& systemFolderOwner)
{
    // Without this an unreadable token user and an unreadable system folder owner, both empty,
    // would match below.
    if (tokenUser.empty())
        return std::string();
    // For an elevated administrator the token user differs from the system folder's owner, so the
    // result is empty; under Wine both are the running user, who is then trusted.
    return tokenUser == "S-1-5-18" || tokenUser == systemFolderOwner ? tokenUser : std::string();
}

const std::string& VnTrustedOwnSid()
{
    // A function-local static, worked out on the first call and kept for the process. If the
    // system folder's path or descriptor cannot be read, owner stays empty and only a SYSTEM token
    // user is trusted.
    static const std::string trusted = [] {
        wchar_t system[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        std::vector<BYTE> descriptor;
        std::string owner;
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        // A length of MAX_PATH or more means the buffer was too small and no path was written.
        if (length > 0 && length < MAX_PATH && VnReadItemSecurity(system, descriptor) == ERROR_SUCCESS &&
            GetSecurityDescriptorOwner(descriptor.data(), &sid, &defaulted) && sid)
            owner = VnSidText(sid);
        return VnTrustedAccount(VnOwnSidString(), owner);
    }();
    return trusted;
}

namespace {

std::string DescriptorRefusal(PSECURITY_DESCRIPTOR descriptor, const std::string& ownSid, VnWriteScope scope)
{
    // The owner is judged before the access list and in both scopes alike, because an owner may
    // rewrite the list whatever it now says.
    if (!descriptor || !IsValidSecurityDescriptor(descriptor))
        return "its security cannot be read";
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner)
        return "its owner cannot be read";
    const std::string ownerText = VnSidText(owner);
    if (!VnIsTrustedWriter(ownerText, ownSid))
        return "it is owned by " + ownerText + ", who may change its access list";
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return "its access list cannot be read";
    // A missing list and a present null list both grant everyone full access, so both are refused.
    if (!present || !dacl)
        return "it has no access list: everyone may write it";
    return DaclRefusal(dacl, ownSid, scope == VnWriteScope::Contents ? kWriting : kReplacing);
}

CVnVerdict FromRefusal(std::string why)
{
    return why.empty() ? CVnVerdict() : CVnVerdict::Refused(std::move(why));
}

std::string UnreadableSecurity(DWORD error)
{
    return "its security cannot be read (" + std::to_string(error) + ")";
}

} // namespace

CVnVerdict CVnVerdict::Refused(std::string why, DWORD error, std::wstring level)
{
    CVnVerdict verdict;
    // ERROR_SUCCESS here would make the verdict read as allowed, so a refusal always carries a
    // nonzero error.
    verdict.m_error = error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : error;
    verdict.m_level = std::move(level);
    verdict.m_why = std::move(why);
    return verdict;
}

std::string CVnVerdict::Text() const
{
    if (Allowed())
        return std::string();
    // The level is turned to the ANSI code page to match the narrow text of why.
    return m_level.empty() ? m_why : VnFromWide(m_level, CP_ACP) + ": " + m_why;
}

CVnVerdict VnJudgeDescriptor(PSECURITY_DESCRIPTOR descriptor, const std::string& ownSid, VnWriteScope scope)
{
    return FromRefusal(DescriptorRefusal(descriptor, ownSid, scope));
}

DWORD VnReadItemSecurity(const std::wstring& path, std::vector<BYTE>& descriptor)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets folders open, FILE_FLAG_OPEN_REPARSE_POINT opens a link
    // itself rather than its target, and sharing every mode lets the item open while others hold
    // it.
    CHandle item(CreateFileW(path.c_str(), READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!item.Valid())
        return VnLastErrorOr(ERROR_ACCESS_DENIED);
    return ReadThrough(item.Get(), descriptor);
}

DWORD VnReadHeldSecurity(HANDLE item, const std::wstring& path, std::vector<BYTE>& descriptor)
{
    // With the real reader in place the descriptor comes through the held handle, the very object
    // the caller holds, not a fresh open by path; a test reader is asked by path instead.
    return g_readSecurity == VnReadItemSecurity ? ReadThrough(item, descriptor)
                                                : g_readSecurity(path, descriptor);
}

CVnVerdict VnJudgeHeldItem(HANDLE item, const std::wstring& path, VnWriteScope scope)
{
    std::vector<BYTE> descriptor;
    const DWORD read = VnReadHeldSecurity(item, path, descriptor);
    // A failed read is refused with ERROR_ACCESS_DENIED and no level; the read's own error appears
    // only in the text.
    if (read != ERROR_SUCCESS)
        return CVnVerdict::Refused(UnreadableSecurity(read));
    return VnJudgeDescriptor(descriptor.data(), VnTrustedOwnSid(), scope);
}

std::string VnOwnSidString()
{
    CHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()))
        return std::string();
    // Room for the TOKEN_USER header and the largest SID, so one call is enough.
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &size))
        return std::string();
    return VnSidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

namespace {

// The judge over a path's levels, ownSid counted among the trusted writers: the last contentsLevels of
// them in the Contents scope, the rest in the Above scope. A missing level ends the walk: allowed, or
// refused with missing.
CVnVerdict JudgeLevels(const std::wstring& path, const std::string& ownSid, size_t contentsLevels,
                       DWORD missing)
{
    CVnStepScope checking(VnStep::Checking);
    const std::vector<size_t> ends = VnPathLevelEnds(path);
    // A path that yields no levels cannot be walked, and is refused with ERROR_INVALID_PARAMETER.
    if (ends.empty())
        return CVnVerdict::Refused("it cannot be judged (" + std::to_string(ERROR_INVALID_PARAMETER) + ")",
                                   ERROR_INVALID_PARAMETER);
    std::vector<std::wstring> levels;
    const std::wstring root = RootOf(path, ends.front());
    // Levels run from the root down: for "C:\App\app.exe", with ends after each name, they are
    // "C:\", "C:\App" and "C:\App\app.exe".
    if (!root.empty())
        levels.push_back(root);
    for (size_t end : ends)
        levels.push_back(path.substr(0, end));
    // With those three levels and contentsLevels 2, indices 1 and 2 are judged in the Contents
    // scope and index 0 in the Above scope; fewer levels than contentsLevels puts every level in
    // Contents.
    const size_t contentsFrom = levels.size() >= contentsLevels ? levels.size() - contentsLevels : 0;
    for (size_t index = 0; index < levels.size(); ++index) {
        std::vector<BYTE> descriptor;
        const DWORD read = g_readSecurity(levels[index], descriptor);
        // Walking down, a missing level means nothing below it exists. VnJudgePath passes
        // ERROR_SUCCESS and so allows it; VnJudgeSearchedFolder passes ERROR_PATH_NOT_FOUND and
        // refuses it, naming no level.
        if (read == ERROR_FILE_NOT_FOUND || read == ERROR_PATH_NOT_FOUND)
            return missing == ERROR_SUCCESS ? CVnVerdict()
                                            : CVnVerdict::Refused("it does not exist", missing);
        if (read != ERROR_SUCCESS)
            return CVnVerdict::Refused(UnreadableSecurity(read), read, levels[index]);
        std::string why = DescriptorRefusal(
            descriptor.data(), ownSid, index >= contentsFrom ? VnWriteScope::Contents : VnWriteScope::Above);
        if (!why.empty())
            return CVnVerdict::Refused(std::move(why), ERROR_ACCESS_DENIED, levels[index]);
    }
    return CVnVerdict();
}

// The owner the process token gives what the process makes, or empty.
std::string DefaultOwner()
{
    CHandle token;
    // alignas(8) because TOKEN_OWNER holds a pointer and the buffer is read through that struct.
    alignas(8) BYTE buffer[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()) ||
        !GetTokenInformation(token.Get(), TokenOwner, buffer, sizeof(buffer), &size))
        return std::string();
    return VnSidText(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner);
}

// The owner of an object opened with READ_CONTROL, as SID text; empty when it cannot be read.
std::string OwnerOfObject(HANDLE object)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // GetSecurityInfo allocates the descriptor and owner points into it, so the text is taken
    // before LocalFree releases both.
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return std::string();
    std::string text = VnSidText(owner);
    LocalFree(descriptor);
    return text;
}

} // namespace

CVnVerdict VnJudgePath(const std::wstring& path, const std::string& ownSid)
{
    // The item and the folder it lies in: what loads or runs from there takes its neighbours too.
    return JudgeLevels(path, ownSid, 2, ERROR_SUCCESS);
}

CVnVerdict VnJudgePath(const std::string& path)
{
    std::string full;
    // Made full from the current folder; a failure here or an unconvertible name is refused with
    // the narrow text in why and no level, and the wide form is then judged with VnTrustedOwnSid.
    if (!VnPath::Full(path.c_str(), full))
        return CVnVerdict::Refused(path + ": its full path cannot be formed", ERROR_BAD_PATHNAME);
    const std::optional<std::wstring> wide = VnTryToWide(full, CP_ACP);
    if (!wide)
        return CVnVerdict::Refused(full + ": the name cannot be read", ERROR_NO_UNICODE_TRANSLATION);
    return VnJudgePath(*wide);
}

CVnVerdict VnJudgeSearchedFolder(const std::wstring& folder)
{
    // contentsLevels 1: only the folder itself is judged in the Contents scope.
    return JudgeLevels(folder, VnTrustedOwnSid(), 1, ERROR_PATH_NOT_FOUND);
}

CVnVerdict VnJudgeOwner(const std::string& ownerSid, const std::string& ownSid)
{
    // An empty owner, one that could not be read, is always refused, even when ownSid is empty
    // too.
    if (!ownerSid.empty() && VnIsTrustedWriter(ownerSid, ownSid))
        return CVnVerdict();
    return CVnVerdict::Refused("it is owned by " +
                               (ownerSid.empty() ? std::string("an account that cannot be read") : ownerSid) +
                               ", not by SYSTEM or Administrators");
}

CVnVerdict VnJudgeHeldOwner(HANDLE item, const std::wstring& path)
{
    std::vector<BYTE> descriptor;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // Any failure along the way leaves the owner empty, which VnJudgeOwner refuses.
    const bool read = VnReadHeldSecurity(item, path, descriptor) == ERROR_SUCCESS &&
                      GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) && owner;
    return VnJudgeOwner(read ? VnSidText(owner) : std::string());
}

CVnVerdict VnJudgeObjectOwner(HANDLE object)
{
    // An unread owner gives empty text, which the check below keeps from matching an empty default
    // owner; VnJudgeOwner then refuses it.
    const std::string ownerSid = OwnerOfObject(object);
    // What this process makes is owned by its token's default owner: Administrators when elevated,
    // a group of the user's under Wine.
    if (!ownerSid.empty() && ownerSid == DefaultOwner())
        return CVnVerdict();
    return VnJudgeOwner(ownerSid);
}

VnReadSecurityFn VnSetReadSecurity(VnReadSecurityFn read)
{
    VnReadSecurityFn previous = g_readSecurity;
    // Null restores VnReadItemSecurity; the previous reader is returned so a test can put it back.
    g_readSecurity = read ? read : VnReadItemSecurity;
    return previous;
}

DWORD VnReadSecurity(const std::wstring& path, std::vector<BYTE>& descriptor)
{
    return g_readSecurity(path, descriptor);
}
