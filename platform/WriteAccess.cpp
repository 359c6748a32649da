#include "platform/WriteAccess.h"

#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/PathLinks.h"
#include "platform/SecurityFunctions.h"
#include "platform/StepClock.h"

#include <cstdio>

namespace {

constexpr const char* kTrustedWriters[] = {
    "S-1-5-18",                                                       // SYSTEM
    "S-1-5-32-544",                                                   // Administrators
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", // TrustedInstaller
};

// CREATOR OWNER and OWNER RIGHTS stand for the owner, whom the owner rule judges.
constexpr const char* kOwnerStandIns[] = {"S-1-3-0", "S-1-3-4"};

// FILE_WRITE_DATA/FILE_ADD_FILE and FILE_APPEND_DATA/FILE_ADD_SUBDIRECTORY share their bits.
constexpr ACCESS_MASK kReplacing = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
// kWriting contains kReplacing, so anything refused at a higher level is also refused for
// contents.
constexpr ACCESS_MASK kWriting = kReplacing | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE;

bool IsOneOf(const std::string& sid, const auto& list)
{
    for (const char* entry : list)
        if (sid == entry)
            return true;
    return false;
}

std::string Hex(ACCESS_MASK mask)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(mask));
    return text;
}

// The SID and mask of an entry that grants access, or null for one that does not (deny, audit).
PSID AllowedSid(const ACE_HEADER* header, ACCESS_MASK& mask)
{
    // A callback allow entry has the same layout as ACCESS_ALLOWED_ACE up to SidStart, so both are
    // read through that layout.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
        return nullptr;
    const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
    mask = ace->Mask;
    return const_cast<DWORD*>(&ace->SidStart);
}

std::string DaclRefusal(PACL dacl, const std::string& ownSid, ACCESS_MASK counted)
{
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry))
            return "its access list cannot be read";
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        ACCESS_MASK mask = 0;
        PSID sid = AllowedSid(header, mask);
        // Inherit-only entries apply only to children, and entries without a counted bit are
        // passed over. For example, GENERIC_WRITE alone counts under Contents but not under Above.
        if (!sid || (header->AceFlags & INHERIT_ONLY_ACE) || !(mask & counted))
            continue;
        const std::string text = VnSidText(sid);
        if (VnIsTrustedWriter(text, ownSid) || IsOneOf(text, kOwnerStandIns))
            continue;
        // An entry whose SID cannot be turned into text still refuses the item rather than letting
        // it pass.
        return (text.empty() ? std::string("an account that cannot be read") : text) + " may write it (" +
               Hex(mask) + ")";
    }
    return std::string();
}

VnReadSecurityFn g_readSecurity = VnReadItemSecurity;

DWORD ReadThrough(HANDLE item, std::vector<BYTE>& descriptor)
{
    constexpr SECURITY_INFORMATION kWanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    // This first call only learns the size, and its failure is expected, so only needed is
    // checked.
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
    // Searches backwards from just before the first level's end. For "C:\Dir\File" with a first
    // level ending at 6, the separator found is at 2, which gives "C:\".
    const size_t separator = firstEnd == 0 ? std::wstring::npos : path.find_last_of(L"\\/", firstEnd - 1);
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

} // namespace

bool VnIsTrustedWriter(const std::string& sid, const std::string& ownSid)
{
    // The process's own SID counts only when it is not empty, so an unreadable SID that comes back
    // as empty text never matches it.
    return IsOneOf(sid, kTrustedWriters) || (!ownSid.empty() && sid == ownSid);
}

std::string VnTrustedAccount(const std::string& tokenUser, const std::string& systemFolderOwner)
{
    if (tokenUser.empty())
        return std::string();
    // The process account is trusted only if it is SYSTEM or the owner of the system folder;
    // otherwise the result is empty and adds no trusted writer.
    return tokenUser == "S-1-5-18" || tokenUser == systemFolderOwner ? tokenUser : std::string();
}

const std::string& VnTrustedOwnSid()
{
    // Computed once per process from the owner of the system directory. It reads through
    // VnReadItemSecurity directly, so a reader set by VnSetReadSecurity does not affect it. Any
    // failure leaves owner empty, which then admits only SYSTEM.
    static const std::string trusted = [] {
        wchar_t system[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        std::vector<BYTE> descriptor;
        std::string owner;
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        if (length > 0 && length < MAX_PATH && VnReadItemSecurity(system, descriptor) == ERROR_SUCCESS &&
            GetSecurityDescriptorOwner(descriptor.data(), &sid, &defaulted) && sid)
            owner = VnSidText(sid);
        return VnTrustedAccount(VnOwnSidString(), owner);
    }();
    return trusted;
}

std::string VnWriteAccessRefusal(PSECURITY_DESCRIPTOR descriptor, const std::string& ownSid,
                                 VnWriteScope scope)
{
    if (!descriptor || !IsValidSecurityDescriptor(descriptor))
        return "its security cannot be read";
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner)
        return "its owner cannot be read";
    const std::string ownerText = VnSidText(owner);
    // The owner is judged before the access list, because an untrusted owner can rewrite that list
    // whatever it grants now.
    if (!VnIsTrustedWriter(ownerText, ownSid))
        return "it is owned by " + ownerText + ", who may change its access list";
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return "its access list cannot be read";
    // Having no DACL grants everyone full access. An empty DACL grants nothing and passes the loop
    // that follows.
    if (!present || !dacl)
        return "it has no access list: everyone may write it";
    return DaclRefusal(dacl, ownSid, scope == VnWriteScope::Contents ? kWriting : kReplacing);
}

DWORD VnReadItemSecurity(const std::wstring& path, std::vector<BYTE>& descriptor)
{
    // READ_CONTROL is enough to read the owner and the DACL. Backup semantics lets folders open,
    // and opening the reparse point judges a link itself rather than its target.
    CHandle item(CreateFileW(path.c_str(), READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!item.Valid())
        return VnLastErrorOr(ERROR_ACCESS_DENIED);
    return ReadThrough(item.Get(), descriptor);
}

DWORD VnReadHeldSecurity(HANDLE item, const std::wstring& path, std::vector<BYTE>& descriptor)
{
    // With the default reader, the handle already held is read, so the item judged is the one that
    // was opened. A replaced reader is given the path instead.
    return g_readSecurity == VnReadItemSecurity ? ReadThrough(item, descriptor)
                                                : g_readSecurity(path, descriptor);
}

std::string VnHeldItemRefusal(HANDLE item, const std::wstring& path, VnWriteScope scope)
{
    std::vector<BYTE> descriptor;
    const DWORD read = VnReadHeldSecurity(item, path, descriptor);
    if (read != ERROR_SUCCESS)
        return "its security cannot be read (" + std::to_string(read) + ")";
    return VnWriteAccessRefusal(descriptor.data(), VnTrustedOwnSid(), scope);
}

std::string VnOwnSidString()
{
    CHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()))
        return std::string();
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &size))
        return std::string();
    return VnSidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

namespace {

// The judge over a path's levels, ownSid counted among the trusted writers: the last contentsLevels of
// them in the Contents scope, the rest in the Above scope. A missing level ends the walk with missing.
DWORD JudgeLevels(const std::wstring& path, const std::string& ownSid, size_t contentsLevels, DWORD missing,
                  std::wstring* offending, std::string* reason)
{
    CVnStepScope checking(VnStep::Checking);
    const std::vector<size_t> ends = VnPathLevelEnds(path);
    if (ends.empty())
        return ERROR_INVALID_PARAMETER;
    std::vector<std::wstring> levels;
    // Levels run from the root, when the path has one, through each prefix ending at the places
    // VnPathLevelEnds returns, down to the full path.
    const std::wstring root = RootOf(path, ends.front());
    if (!root.empty())
        levels.push_back(root);
    for (size_t end : ends)
        levels.push_back(path.substr(0, end));
    // For the levels "C:\", "C:\A" and "C:\A\B" with contentsLevels 2, contentsFrom is 1, so only
    // the root is judged in the Above scope. When there are fewer levels than contentsLevels,
    // every level is judged in the Contents scope.
    const size_t contentsFrom = levels.size() >= contentsLevels ? levels.size() - contentsLevels : 0;
    for (size_t index = 0; index < levels.size(); ++index) {
        std::vector<BYTE> descriptor;
        const DWORD read = g_readSecurity(levels[index], descriptor);
        // Levels above the missing one have already passed. Callers choose the result:
        // VnCheckWritersOfPath returns success here, and VnCheckAdminOnlyFolder returns
        // ERROR_PATH_NOT_FOUND.
        if (read == ERROR_FILE_NOT_FOUND || read == ERROR_PATH_NOT_FOUND)
            return missing;
        std::string why =
            read == ERROR_SUCCESS
                ? VnWriteAccessRefusal(descriptor.data(), ownSid,
                                       index >= contentsFrom ? VnWriteScope::Contents : VnWriteScope::Above)
                : "its security cannot be read (" + std::to_string(read) + ")";
        if (why.empty())
            continue;
        if (offending)
            *offending = levels[index];
        if (reason)
            *reason = std::move(why);
        // A refusal gives ERROR_ACCESS_DENIED. A level whose security cannot be read gives the
        // read's own error, whose number also appears in reason.
        return read == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : read;
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD VnCheckAdminOnlyPath(const std::wstring& path, std::wstring* offending, std::string* reason)
{
    return VnCheckWritersOfPath(path, VnTrustedOwnSid(), offending, reason);
}

DWORD VnCheckWritersOfPath(const std::wstring& path, const std::string& ownSid, std::wstring* offending,
                           std::string* reason)
{
    // The item and the folder it lies in: what loads or runs from there takes its neighbours too.
    return JudgeLevels(path, ownSid, 2, ERROR_SUCCESS, offending, reason);
}

DWORD VnCheckAdminOnlyFolder(const std::wstring& folder, std::wstring* offending, std::string* reason)
{
    return JudgeLevels(folder, VnTrustedOwnSid(), 1, ERROR_PATH_NOT_FOUND, offending, reason);
}

VnReadSecurityFn VnSetReadSecurity(VnReadSecurityFn read)
{
    VnReadSecurityFn previous = g_readSecurity;
    // Passing null restores the default reader. The previous reader is returned so the caller can
    // put it back.
    g_readSecurity = read ? read : VnReadItemSecurity;
    return previous;
}
