/*
 * Turns the parameter lines of a permissions entry into a VnSidGrant, then merges access entries
 * into the DACL of a path and, for folders, of everything below it. GrantEveryone and GrantSid
 * build the SIDs and a Request. GrantFromTop checks the path for links and opens the top object.
 * Grant runs ApplyToObject and then, when walking, ApplyToChildren, which reaches Grant again for
 * each subfolder. All system security calls go through the VnSecurityFunctions table held by
 * reference, so that table must outlive the helper. A walk stops at its first failure and returns
 * it; a file with a second name is skipped instead.
 */
#include "inf/ops/AccessRights.h"

#include "inf/ops/PermissionText.h"
#include "platform/FolderWalk.h"
#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/TextConvert.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Both limits must stay the same number; changing only one fails the build.
static_assert(kVnMaxSubAuthorities == kVnMaxPermissionSubAuthorities);

bool ParseDecimal(const char* text, DWORD max, DWORD* value)
{
    uint32_t number = 0;
    // A null field counts as no number, and value is written only on success, so a refused parse
    // leaves the caller's earlier value.
    if (!text || !VnParsePermissionNumber(text, max, &number))
        return false;
    *value = number;
    return true;
}

const char* FirstField(std::span<const char* const> fields)
{
    // Only the first field carries a mask or an authority; any later fields are ignored.
    return fields.empty() ? nullptr : fields[0];
}

VnParameterStatus TakeMask(std::span<const char* const> fields, DWORD* mask)
{
    const char* text = FirstField(fields);
    // An absent or empty value is accepted and leaves the mask as it was, which is 0 in a fresh
    // grant.
    if (!text || !*text)
        return VnParameterStatus::TakenWithoutValue;
    return ParseDecimal(text, MAXDWORD, mask) ? VnParameterStatus::Taken : VnParameterStatus::BadNumber;
}

VnParameterStatus TakeAuthority(std::span<const char* const> fields, VnSidGrant& grant)
{
    // Cleared first, so an empty value or a bad number leaves the grant without an authority,
    // which GrantSid refuses.
    grant.hasAuthority = false;
    const char* text = FirstField(fields);
    if (!text || !*text)
        return VnParameterStatus::Taken;
    DWORD authority = 0;
    // Capped at 255 because the authority is stored in a BYTE.
    if (!ParseDecimal(text, 255, &authority))
        return VnParameterStatus::BadNumber;
    grant.authority = static_cast<BYTE>(authority);
    grant.hasAuthority = true;
    return VnParameterStatus::Taken;
}

VnParameterStatus TakeSubAuthorities(std::span<const char* const> fields, VnSidGrant& grant)
{
    // Fields are parsed into a local array and copied only after every field passes, so a refused
    // line leaves the grant's earlier list unchanged. Example: fields "32", null and "544" give
    // count 2, holding 32 and 544.
    DWORD values[kVnMaxSubAuthorities] = {};
    DWORD count = 0;
    for (const char* field : fields) {
        if (!field || !*field)
            continue;
        // Checked before parsing, so the refusal comes at the first field past the limit even if
        // that field would have parsed.
        if (count == kVnMaxSubAuthorities)
            return VnParameterStatus::TooManySubAuthorities;
        if (!ParseDecimal(field, MAXDWORD, &values[count]))
            return VnParameterStatus::BadNumber;
        ++count;
    }
    // A later sub-authority line replaces the whole list instead of adding to it; the zeroed tail
    // clears old values beyond count.
    std::memcpy(grant.subAuthorities, values, sizeof(values));
    grant.subAuthorityCount = static_cast<BYTE>(count);
    return VnParameterStatus::Taken;
}

struct LocalDeleter
{
    // Frees the buffers the entries-from-ACL and set-entries calls return, which are released with
    // LocalFree.
    void operator()(void* memory) const { LocalFree(memory); }
};

EXPLICIT_ACCESS_A InheritableEntry(PSID sid, DWORD mask, ACCESS_MODE mode)
{
    EXPLICIT_ACCESS_A entry = {};
    entry.grfAccessPermissions = mask;
    entry.grfAccessMode = mode;
    // Both inherit flags let the entry reach files and subfolders created later. ExistingMasks
    // credits only entries that carry both, so an entry merged on an earlier run is recognised.
    entry.grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPSTR>(sid);
    return entry;
}

// The inheritance state of the old descriptor that the new one keeps. Protection is carried on its
// own: a DACL that is both auto-inherited and protected must not become open to its parent.
SECURITY_DESCRIPTOR_CONTROL CarriedControl(SECURITY_DESCRIPTOR_CONTROL old)
{
    SECURITY_DESCRIPTOR_CONTROL carried = 0;
    // Example: an old control of SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED carries
    // auto-inherit-req, auto-inherited and protected, so the rewritten DACL stays blocked from its
    // parent.
    if (old & SE_DACL_AUTO_INHERITED)
        carried |= SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED;
    if (old & SE_DACL_PROTECTED)
        carried |= SE_DACL_PROTECTED;
    return carried;
}

} // namespace

VnParameterStatus TakePermissionParameter(const char* key, std::span<const char* const> fields,
                                          VnSidGrant& grant)
{
    // A null key is treated like an unknown one and ends the parameters.
    switch (key ? VnPermissionParameterKey(key) : VnPermissionKey::None) {
    case VnPermissionKey::IdentifierAuthority:
        return TakeAuthority(fields, grant);
    case VnPermissionKey::SubAuthority:
        return TakeSubAuthorities(fields, grant);
    case VnPermissionKey::Allowed:
        return TakeMask(fields, &grant.allowed);
    case VnPermissionKey::Denied:
        return TakeMask(fields, &grant.denied);
    case VnPermissionKey::None:
        break;
    }
    return VnParameterStatus::NotAParameter;
}

// What one grant merges into each object: the Everyone form, or the account of a SID form.
struct CVnPermissionsHelper::Request
{
    PSID administrators = nullptr;
    PSID everyone = nullptr;
    DWORD everyoneMask = 0;
    // A non-null account selects the SID form in BuildEntries, and the other fields are then
    // ignored; without one, only the first three fields are used. All the SIDs are borrowed from
    // the CVnSid objects of the calling Grant method.
    PSID account = nullptr;
    DWORD allowed = 0;
    DWORD denied = 0;
};

namespace {

// The allowed and denied masks that the old DACL's inheritable explicit entries give to sid.
DWORD ExistingMasks(const VnSecurityFunctions& functions, PACL dacl, PSID sid, DWORD* granted, DWORD* denied)
{
    *granted = 0;
    *denied = 0;
    // No DACL means nothing is granted yet, so every requested bit counts as new.
    if (!dacl)
        return ERROR_SUCCESS;
    ULONG count = 0;
    PEXPLICIT_ACCESS_A raw = nullptr;
    DWORD result = functions.getExplicitEntriesFromAcl(dacl, &count, &raw);
    // Taken into ownership before the result is checked, so a buffer returned together with an
    // error is still freed.
    std::unique_ptr<EXPLICIT_ACCESS_A, LocalDeleter> entries(raw);
    if (result != ERROR_SUCCESS)
        return result;
    const DWORD bothInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    for (ULONG i = 0; i < count; ++i) {
        const EXPLICIT_ACCESS_A& entry = raw[i];
        // Entries that name their trustee another way, lack either inherit flag, or name another
        // SID are not counted, so they never stop the inheritable entry from being added.
        if (entry.Trustee.TrusteeForm != TRUSTEE_IS_SID ||
            (entry.grfInheritance & bothInherit) != bothInherit ||
            !functions.equalSid(entry.Trustee.ptstrName, sid))
            continue;
        // GRANT and SET entries add to granted and DENY entries add to denied; every other mode is
        // ignored.
        if (entry.grfAccessMode == GRANT_ACCESS || entry.grfAccessMode == SET_ACCESS)
            *granted |= entry.grfAccessPermissions;
        else if (entry.grfAccessMode == DENY_ACCESS)
            *denied |= entry.grfAccessPermissions;
    }
    return ERROR_SUCCESS;
}

using Entries = std::vector<EXPLICIT_ACCESS_A>;

DWORD BuildEntries(const VnSecurityFunctions& functions, PACL dacl, const auto& request, Entries& entries)
{
    if (!request.account) {
        // This form always yields two entries, so it always rewrites the DACL and never reports
        // the object as already done.
        entries.push_back(InheritableEntry(request.administrators, kVnFullControl, GRANT_ACCESS));
        entries.push_back(InheritableEntry(request.everyone, request.everyoneMask, SET_ACCESS));
        return ERROR_SUCCESS;
    }
    DWORD granted = 0;
    DWORD denied = 0;
    DWORD result = ExistingMasks(functions, dacl, request.account, &granted, &denied);
    if (result != ERROR_SUCCESS)
        return result;
    // An entry is added only when some requested bit is missing, and it carries the whole
    // requested mask. Example: allowed 0x3 with granted 0x1 adds an entry for 0x3, while allowed
    // 0x1 with granted 0x1 adds none.
    if (request.allowed && (request.allowed & ~granted))
        entries.push_back(InheritableEntry(request.account, request.allowed, GRANT_ACCESS));
    if (request.denied && (request.denied & ~denied))
        entries.push_back(InheritableEntry(request.account, request.denied, DENY_ACCESS));
    return ERROR_SUCCESS;
}

DWORD ReadDescriptor(const VnSecurityFunctions& functions, HANDLE item, std::unique_ptr<BYTE[]>& descriptor)
{
    DWORD size = 0;
    // The first call has no buffer and only asks for the size, so failing with
    // ERROR_INSUFFICIENT_BUFFER is the expected path.
    if (!functions.getObjectSecurity(item, DACL_SECURITY_INFORMATION, nullptr, 0, &size)) {
        DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_SUCCESS)
            return error;
    }
    // A zero size would allocate an empty buffer, so it is refused with an error of its own.
    if (size == 0)
        return ERROR_BAD_LENGTH;
    descriptor.reset(new (std::nothrow) BYTE[size]);
    if (!descriptor)
        return ERROR_NOT_ENOUGH_MEMORY;
    // Passing size again makes the second call fail, rather than write past the buffer, if the
    // descriptor grew in between.
    if (!functions.getObjectSecurity(item, DACL_SECURITY_INFORMATION, descriptor.get(), size, &size))
        return VnLastErrorOr(ERROR_INVALID_SECURITY_DESCR);
    return ERROR_SUCCESS;
}

// READ_CONTROL and WRITE_DAC are what reading and replacing the DACL need; OpenChecked adds
// FILE_LIST_DIRECTORY for folders.
constexpr DWORD kObjectAccess = READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES;
// Full sharing lets the object be opened while other handles to it are open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

CVnPermissionsHelper::CVnPermissionsHelper(CLogger log, const VnSecurityFunctions& functions)
    : m_log(std::move(log)), m_functions(functions)
{
}

DWORD CVnPermissionsHelper::GrantEveryone(const char* path, bool recursive, DWORD everyoneMask,
                                          bool isFile) const
{
    if (!path || !*path)
        return ERROR_INVALID_PARAMETER;
    if (!m_functions.Complete())
        return ERROR_FILE_NOT_FOUND;
    CVnSid administrators(m_functions);
    // 5 and 1 are the NT and world identifier authorities. The builtin-domain and admins-alias
    // RIDs under 5 form Administrators, and the world RID under 1 forms Everyone.
    const DWORD adminRids[] = {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS};
    // Without the Administrators SID nothing is written: widening Everyone's access in its place
    // would hand the product's files to every account.
    DWORD result = administrators.Make(5, adminRids);
    if (result != ERROR_SUCCESS) {
        m_log.Error("..Could not make the Administrators SID. ErrorCode: %u", static_cast<unsigned>(result));
        return result;
    }
    CVnSid everyone(m_functions);
    const DWORD worldRids[] = {SECURITY_WORLD_RID};
    result = everyone.Make(1, worldRids);
    if (result != ERROR_SUCCESS) {
        m_log.Error("..Could not make the Everyone SID. ErrorCode: %u", static_cast<unsigned>(result));
        return result;
    }
    Request request;
    request.administrators = administrators.Get();
    request.everyone = everyone.Get();
    request.everyoneMask = everyoneMask;
    // A file is never walked, even when recursive is asked.
    return GrantFromTop(path, request, recursive && !isFile);
}

DWORD CVnPermissionsHelper::GrantSid(const char* path, const VnSidGrant& grant, bool isFile,
                                     bool recursive) const
{
    // A SID needs an authority and between 1 and kVnMaxSubAuthorities sub-authorities, so an
    // incomplete grant is refused before any system call.
    if (!path || !*path || !grant.hasAuthority || grant.subAuthorityCount == 0 ||
        grant.subAuthorityCount > kVnMaxSubAuthorities)
        return ERROR_INVALID_PARAMETER;
    if (!m_functions.Complete())
        return ERROR_FILE_NOT_FOUND;
    CVnSid account(m_functions);
    DWORD result = account.Make(grant.authority, std::span(grant.subAuthorities, grant.subAuthorityCount));
    if (result != ERROR_SUCCESS) {
        m_log.Error("..Could not make the SID to grant. ErrorCode: %u", static_cast<unsigned>(result));
        return result;
    }
    Request request;
    request.account = account.Get();
    request.allowed = grant.allowed;
    request.denied = grant.denied;
    return GrantFromTop(path, request, recursive && !isFile);
}

// The item and every folder above it are checked once: a link there would hand the new access list
// to whatever it points at. The item is then held, and the walk below goes through handles only.
DWORD CVnPermissionsHelper::GrantFromTop(const char* path, const Request& request, bool walk) const
{
    std::string link;
    if (const DWORD error = VnCheckPathLevels(path, true, &link)) {
        m_log.Error("..Not changing the permissions of %s: %s is a link. ErrorCode: %u", path, link.c_str(),
                    static_cast<unsigned>(error));
        return error;
    }
    // A name that does not convert from the ANSI code page is refused instead of being opened
    // under a different name.
    const std::optional<std::wstring> wide = VnTryToWide(path, CP_ACP);
    if (!wide)
        return ERROR_INVALID_NAME;
    CHandle item;
    // With no folder handle and an empty resolved path, the top is opened by its full path; walk
    // decides whether it is opened as a folder.
    if (const DWORD error = OpenChecked(nullptr, *wide, std::wstring(), walk, item))
        return error;
    // VnResolvedPath of the open handle is the base onto which the children's resolved paths are
    // joined; when it is empty, theirs stay empty too.
    return Grant(item.Get(), path, VnResolvedPath(item.Get()), request, walk);
}

// Opens an object of the tree for a change of its access list: never a link, never a file with a
// second name.
DWORD CVnPermissionsHelper::OpenChecked(HANDLE folder, const std::wstring& nameOrPath,
                                        const std::wstring& resolved, bool isFolder, CHandle& item) const
{
    // Folders also get FILE_LIST_DIRECTORY, so that VnListFolder can read them through this same
    // handle.
    const DWORD access = kObjectAccess | (isFolder ? FILE_LIST_DIRECTORY : 0);
    DWORD error = folder ? VnOpenChild(folder, nameOrPath, access, kShareAll, item)
                         : VnOpenItem(nameOrPath, access, kShareAll, item);
    const std::string name = VnFromWide(nameOrPath, CP_ACP);
    if (error != ERROR_SUCCESS) {
        m_log.Error("..Could not open %s to set its permissions. ErrorCode: %u", name.c_str(),
                    static_cast<unsigned>(error));
        return error;
    }
    // The check runs on the opened handle, so the object tested is the very one whose DACL will
    // change.
    if (VnLinkOf(item.Get(), resolved) != VnLinkKind::None) {
        m_log.Error("..Not changing the permissions of %s: it is a link", name.c_str());
        return kVnErrorLinkInPath;
    }
    if (VnNameCount(item.Get()) > 1) {
        // In a tree the walk goes on past it.
        if (folder)
            m_log.Warning("..Not changing the permissions of %s: the file has another name too",
                          name.c_str());
        else
            m_log.Error("..Not changing the permissions of %s: the file has another name too", name.c_str());
        // ApplyToChildren skips an object that gets this code; at the top it is returned as the
        // failure.
        return ERROR_TOO_MANY_LINKS;
    }
    return ERROR_SUCCESS;
}

DWORD CVnPermissionsHelper::Grant(HANDLE item, const std::string& path, const std::wstring& resolved,
                                  const Request& request, bool walk) const
{
    // The object's own DACL changes before its children, so a failure on a folder stops the walk
    // before anything below it is touched.
    DWORD result = ApplyToObject(item, path, request);
    if (result == ERROR_SUCCESS && walk)
        result = ApplyToChildren(item, path, resolved, request);
    return result;
}

DWORD CVnPermissionsHelper::ApplyToObject(HANDLE item, const std::string& path, const Request& request) const
{
    const char* const name = path.c_str();
    std::unique_ptr<BYTE[]> old;
    // result carries the first error through the steps below, so one log line and one return cover
    // every read failure.
    DWORD result = ReadDescriptor(m_functions, item, old);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL oldDacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (result == ERROR_SUCCESS &&
        (!m_functions.getSecurityDescriptorDacl(old.get(), &present, &oldDacl, &defaulted) ||
         !m_functions.getSecurityDescriptorControl(old.get(), &control, &revision)))
        result = VnLastErrorOr(ERROR_INVALID_SECURITY_DESCR);
    Entries entries;
    if (result == ERROR_SUCCESS)
        result = BuildEntries(m_functions, present ? oldDacl : nullptr, request, entries);
    if (result != ERROR_SUCCESS) {
        m_log.Error("..Could not read the permissions of %s. ErrorCode: %u", name,
                    static_cast<unsigned>(result));
        return result;
    }
    // Only the SID form reaches this point, when every requested bit is already present.
    if (entries.empty()) {
        m_log.Detail("..%s already has the requested access", name);
        return ERROR_SUCCESS;
    }
    PACL rawDacl = nullptr;
    result = m_functions.setEntriesInAcl(static_cast<ULONG>(entries.size()), entries.data(),
                                         present ? oldDacl : nullptr, &rawDacl);
    std::unique_ptr<ACL, LocalDeleter> newDacl(rawDacl);
    // A fresh descriptor holds only the new DACL. Writing with DACL_SECURITY_INFORMATION alone
    // leaves the owner and group as they are.
    SECURITY_DESCRIPTOR descriptor = {};
    const SECURITY_DESCRIPTOR_CONTROL carried = CarriedControl(control);
    if (result == ERROR_SUCCESS &&
        (!m_functions.initializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
         !m_functions.setSecurityDescriptorDacl(&descriptor, TRUE, newDacl.get(), FALSE) ||
         (carried && !m_functions.setSecurityDescriptorControl(&descriptor, carried, carried)) ||
         !m_functions.setObjectSecurity(item, DACL_SECURITY_INFORMATION, &descriptor)))
        result = VnLastErrorOr(ERROR_INVALID_SECURITY_DESCR);
    if (result != ERROR_SUCCESS)
        m_log.Error("..Could not set the permissions of %s. ErrorCode: %u", name,
                    static_cast<unsigned>(result));
    return result;
}

DWORD CVnPermissionsHelper::ApplyToChildren(HANDLE folder, const std::string& path,
                                            const std::wstring& resolved, const Request& request) const
{
    std::vector<VnFolderEntry> entries;
    if (const DWORD error = VnListFolder(folder, entries))
        return error;
    for (const VnFolderEntry& entry : entries) {
        const bool isFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Any folder whose name starts with a dot is passed over, which drops the . and .. entries
        // together with any other folder named so.
        if (isFolder && entry.name[0] == L'.')
            continue;
        // child is the readable path used for logs and passed down; the object itself is opened by
        // name relative to folder.
        const std::string child = VnPath::Join(path, VnFromWide(entry.name, CP_ACP));
        const std::wstring childResolved =
            resolved.empty() ? std::wstring() : VnPath::Join(resolved, entry.name);
        // A link's target lies outside the tree, and a folder link may lead back into it.
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            m_log.Detail("..Leaving link %s as it is", child.c_str());
            continue;
        }
        CHandle item;
        // The child is opened relative to the parent's handle, so a rename above it during the
        // walk cannot redirect the change.
        DWORD result = OpenChecked(folder, entry.name, childResolved, isFolder, item);
        // A second name someone made in the tree leads out of it, as a link does: that file alone is left.
        if (result == ERROR_TOO_MANY_LINKS)
            continue;
        if (result == ERROR_SUCCESS)
            result = isFolder ? Grant(item.Get(), child, childResolved, request, true)
                              : ApplyToObject(item.Get(), child, request);
        if (result != ERROR_SUCCESS)
            return result;
    }
    return ERROR_SUCCESS;
}
