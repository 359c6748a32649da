/*
 * Moves a file by renaming it through one unshared handle, then gives it the access list its new
 * folder would pass to a new file and a creation time of now. TakeInheritedList reads the folder's
 * list and the file's owner and builds the list with VnInheritedFileList, which copies the
 * folder's file-inheritable entries into a new ACL.
 */
#include "platform/MoveIntoPlace.h"

#include "platform/FolderWalk.h"
#include "platform/Handles.h"
#include "platform/LastError.h"

#include <aclapi.h>

#include <cstring>
#include <vector>

namespace {

// DELETE allows the rename, READ_CONTROL and WRITE_DAC reading the owner and setting the list,
// FILE_WRITE_ATTRIBUTES setting the times.
constexpr DWORD kMoveAccess =
    DELETE | READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

DWORD RenameThrough(HANDLE item, const std::wstring& target)
{
    // FILE_RENAME_INFO already holds one WCHAR, so the zero-filled buffer keeps a terminator after
    // the name; RootDirectory stays null, so target must be a full path.
    const size_t bytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
    std::vector<BYTE> buffer(bytes, 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // An existing target is not replaced; the rename fails instead.
    rename->ReplaceIfExists = FALSE;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    memcpy(rename->FileName, target.c_str(), rename->FileNameLength);
    return SetFileInformationByHandle(item, FileRenameInfo, rename, static_cast<DWORD>(bytes))
               ? ERROR_SUCCESS
               : VnLastErrorOr(ERROR_WRITE_FAULT);
}

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    return IsWellKnownSid(sid, type) != FALSE;
}

// The folder's list, read through a handle that does not follow a link, and the moved file's owner.
DWORD TakeInheritedList(HANDLE item, const std::wstring& folder)
{
    CHandle parent;
    if (const DWORD error = VnOpenItem(folder, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, parent))
        return error;
    CLocalMemory folderDescriptor, fileDescriptor;
    PSID owner = nullptr;
    if (const DWORD error = GetSecurityInfo(parent.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, nullptr, nullptr,
                                            reinterpret_cast<PSECURITY_DESCRIPTOR*>(folderDescriptor.Put())))
        return error;
    if (const DWORD error =
            GetSecurityInfo(item, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(fileDescriptor.Put())))
        return error;
    std::vector<BYTE> list;
    if (const DWORD error = VnInheritedFileList(folderDescriptor.Get(), owner, list))
        return error;
    // UNPROTECTED keeps the file open to later inheritance from its folder, as a new file would
    // be.
    return SetSecurityInfo(item, SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, reinterpret_cast<PACL>(list.data()), nullptr);
}

DWORD CreatedNow(HANDLE item)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return SetFileTime(item, &now, &now, nullptr) ? ERROR_SUCCESS : VnLastErrorOr(ERROR_WRITE_FAULT);
}

} // namespace

DWORD VnInheritedFileList(PSECURITY_DESCRIPTOR folder, PSID owner, std::vector<BYTE>& list)
{
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(folder, &present, &dacl, &defaulted))
        return VnLastErrorOr(ERROR_INVALID_SECURITY_DESCR);
    if (!present || !dacl)
        return ERROR_NOT_SUPPORTED;
    // Generic rights in the folder's entries are mapped as for a file, e.g. GENERIC_READ to
    // FILE_GENERIC_READ.
    GENERIC_MAPPING fileMapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                   FILE_ALL_ACCESS};
    struct Entry
    {
        bool allowed;
        ACCESS_MASK mask;
        PSID sid;
    };
    std::vector<Entry> entries;
    DWORD size = sizeof(ACL);
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace))
            return VnLastErrorOr(ERROR_INVALID_ACL);
        const auto* header = static_cast<ACE_HEADER*>(ace);
        // Entries that pass only to subfolders are skipped.
        if (!(header->AceFlags & OBJECT_INHERIT_ACE))
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)
            return ERROR_NOT_SUPPORTED;
        // ACCESS_DENIED_ACE has the same layout as ACCESS_ALLOWED_ACE, so one cast serves both.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allowed->SidStart;
        if (IsSid(sid, WinCreatorGroupSid))
            return ERROR_NOT_SUPPORTED;
        if (IsSid(sid, WinCreatorOwnerSid))
            sid = owner;
        ACCESS_MASK mask = allowed->Mask;
        MapGenericMask(&mask, &fileMapping);
        entries.push_back({header->AceType == ACCESS_ALLOWED_ACE_TYPE, mask, sid});
        // SidStart already counts the SID's first DWORD. Example: one entry for LocalSystem, whose
        // SID is 12 bytes, adds 12 - 4 + 12 = 20 to the 8-byte ACL header, 28 in all.
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    }
    if (entries.empty())
        return ERROR_NOT_SUPPORTED;
    list.assign(size, 0);
    auto* acl = reinterpret_cast<PACL>(list.data());
    if (!InitializeAcl(acl, size, ACL_REVISION))
        return VnLastErrorOr(ERROR_INVALID_ACL);
    for (const Entry& entry : entries) {
        // Entries go in the folder's order, so deny entries keep their place; each carries only
        // INHERITED_ACE.
        const BOOL added =
            entry.allowed ? AddAccessAllowedAceEx(acl, ACL_REVISION, INHERITED_ACE, entry.mask, entry.sid)
                          : AddAccessDeniedAceEx(acl, ACL_REVISION, INHERITED_ACE, entry.mask, entry.sid);
        if (!added)
            return VnLastErrorOr(ERROR_INVALID_ACL);
    }
    return ERROR_SUCCESS;
}

DWORD VnMoveIntoPlace(const std::wstring& source, const std::wstring& target)
{
    CHandle item;
    // Sharing 0: nobody else can open the file until this handle closes on return.
    if (const DWORD error = VnOpenItem(source, kMoveAccess, 0, item))
        return error;
    if (VnNameCount(item.Get()) != 1)
        return ERROR_NOT_SUPPORTED;
    // A failed rename leaves the file at source with nothing changed.
    if (const DWORD error = RenameThrough(item.Get(), target))
        return error;
    // The folder is the target's text up to its last backslash.
    DWORD error = TakeInheritedList(item.Get(), target.substr(0, target.find_last_of(L'\\')));
    if (error == ERROR_SUCCESS)
        error = CreatedNow(item.Get());
    // A failure in setting the list or the time sends the file back; that rename's result is not
    // returned.
    if (error != ERROR_SUCCESS)
        RenameThrough(item.Get(), source);
    return error;
}
