#include "inf/ops/AccessRights.h"

#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Parses digits only: atoi would turn "abc" into 0 and give access to the null authority.
bool ParseDecimal(const char* text, DWORD max, DWORD* value)
{
    if (!text || !*text)
        return false;
    unsigned long long number = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        number = number * 10 + static_cast<unsigned>(*p - '0');
        if (number > max)
            return false;
    }
    *value = static_cast<DWORD>(number);
    return true;
}

const char* FirstField(std::span<const char* const> fields)
{
    return fields.empty() ? nullptr : fields[0];
}

VnParameterStatus TakeMask(std::span<const char* const> fields, DWORD* mask)
{
    const char* text = FirstField(fields);
    if (!text || !*text)
        return VnParameterStatus::TakenWithoutValue;
    return ParseDecimal(text, MAXDWORD, mask) ? VnParameterStatus::Taken : VnParameterStatus::BadNumber;
}

VnParameterStatus TakeAuthority(std::span<const char* const> fields, VnSidGrant& grant)
{
    grant.hasAuthority = false;
    const char* text = FirstField(fields);
    if (!text || !*text)
        return VnParameterStatus::Taken;
    DWORD authority = 0;
    if (!ParseDecimal(text, 255, &authority))
        return VnParameterStatus::BadNumber;
    grant.authority = static_cast<BYTE>(authority);
    grant.hasAuthority = true;
    return VnParameterStatus::Taken;
}

VnParameterStatus TakeSubAuthorities(std::span<const char* const> fields, VnSidGrant& grant)
{
    DWORD values[kVnMaxSubAuthorities] = {};
    DWORD count = 0;
    for (const char* field : fields) {
        if (!field || !*field)
            continue;
        if (count == kVnMaxSubAuthorities)
            return VnParameterStatus::TooManySubAuthorities;
        if (!ParseDecimal(field, MAXDWORD, &values[count]))
            return VnParameterStatus::BadNumber;
        ++count;
    }
    std::memcpy(grant.subAuthorities, values, sizeof(values));
    grant.subAuthorityCount = static_cast<BYTE>(count);
    return VnParameterStatus::Taken;
}

struct LocalDeleter
{
    void operator()(void* memory) const { LocalFree(memory); }
};

EXPLICIT_ACCESS_A InheritableEntry(PSID sid, DWORD mask, ACCESS_MODE mode)
{
    EXPLICIT_ACCESS_A entry = {};
    entry.grfAccessPermissions = mask;
    entry.grfAccessMode = mode;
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
    if (!key)
        return VnParameterStatus::NotAParameter;
    if (_stricmp(key, "IDENTIFIERAUTHORITY") == 0)
        return TakeAuthority(fields, grant);
    if (_stricmp(key, "SUBAUTHORITY") == 0)
        return TakeSubAuthorities(fields, grant);
    if (_stricmp(key, "ALLOWED") == 0)
        return TakeMask(fields, &grant.allowed);
    if (_stricmp(key, "DENIED") == 0)
        return TakeMask(fields, &grant.denied);
    return VnParameterStatus::NotAParameter;
}

// What one grant merges into each object: the Everyone form, or the account of a SID form.
struct CVnPermissionsHelper::Request
{
    PSID administrators = nullptr;
    PSID everyone = nullptr;
    DWORD everyoneMask = 0;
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
    if (!dacl)
        return ERROR_SUCCESS;
    ULONG count = 0;
    PEXPLICIT_ACCESS_A raw = nullptr;
    DWORD result = functions.getExplicitEntriesFromAcl(dacl, &count, &raw);
    std::unique_ptr<EXPLICIT_ACCESS_A, LocalDeleter> entries(raw);
    if (result != ERROR_SUCCESS)
        return result;
    const DWORD bothInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    for (ULONG i = 0; i < count; ++i) {
        const EXPLICIT_ACCESS_A& entry = raw[i];
        if (entry.Trustee.TrusteeForm != TRUSTEE_IS_SID ||
            (entry.grfInheritance & bothInherit) != bothInherit ||
            !functions.equalSid(entry.Trustee.ptstrName, sid))
            continue;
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
        entries.push_back(InheritableEntry(request.administrators, kVnFullControl, GRANT_ACCESS));
        entries.push_back(InheritableEntry(request.everyone, request.everyoneMask, SET_ACCESS));
        return ERROR_SUCCESS;
    }
    DWORD granted = 0;
    DWORD denied = 0;
    DWORD result = ExistingMasks(functions, dacl, request.account, &granted, &denied);
    if (result != ERROR_SUCCESS)
        return result;
    if (request.allowed && (request.allowed & ~granted))
        entries.push_back(InheritableEntry(request.account, request.allowed, GRANT_ACCESS));
    if (request.denied && (request.denied & ~denied))
        entries.push_back(InheritableEntry(request.account, request.denied, DENY_ACCESS));
    return ERROR_SUCCESS;
}

DWORD ReadDescriptor(const VnSecurityFunctions& functions, const char* path,
                     std::unique_ptr<BYTE[]>& descriptor)
{
    DWORD size = 0;
    if (!functions.getFileSecurity(path, DACL_SECURITY_INFORMATION, nullptr, 0, &size)) {
        DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_SUCCESS)
            return error;
    }
    if (size == 0)
        return ERROR_BAD_LENGTH;
    descriptor.reset(new (std::nothrow) BYTE[size]);
    if (!descriptor)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!functions.getFileSecurity(path, DACL_SECURITY_INFORMATION, descriptor.get(), size, &size))
        return VnLastErrorOr(ERROR_INVALID_SECURITY_DESCR);
    return ERROR_SUCCESS;
}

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
    return GrantFromTop(path, request, recursive && !isFile);
}

DWORD CVnPermissionsHelper::GrantSid(const char* path, const VnSidGrant& grant, bool isFile,
                                     bool recursive) const
{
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
// to whatever it points at. The walk below never enters a link.
DWORD CVnPermissionsHelper::GrantFromTop(const char* path, const Request& request, bool walk) const
{
    std::string link;
    if (const DWORD error = VnCheckPathLevels(path, true, &link)) {
        m_log.Error("..Not changing the permissions of %s: %s is a link. ErrorCode: %u", path, link.c_str(),
                    static_cast<unsigned>(error));
        return error;
    }
    return Grant(path, request, walk);
}

DWORD CVnPermissionsHelper::Grant(const char* path, const Request& request, bool walk) const
{
    DWORD result = ApplyToObject(path, request);
    if (result == ERROR_SUCCESS && walk)
        result = ApplyToChildren(path, request);
    return result;
}

DWORD CVnPermissionsHelper::ApplyToObject(const char* path, const Request& request) const
{
    std::unique_ptr<BYTE[]> old;
    DWORD result = ReadDescriptor(m_functions, path, old);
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
        m_log.Error("..Could not read the permissions of %s. ErrorCode: %u", path,
                    static_cast<unsigned>(result));
        return result;
    }
    if (entries.empty()) {
        m_log.Detail("..%s already has the requested access", path);
        return ERROR_SUCCESS;
    }
    PACL rawDacl = nullptr;
    result = m_functions.setEntriesInAcl(static_cast<ULONG>(entries.size()), entries.data(),
                                         present ? oldDacl : nullptr, &rawDacl);
    std::unique_ptr<ACL, LocalDeleter> newDacl(rawDacl);
    SECURITY_DESCRIPTOR descriptor = {};
    const SECURITY_DESCRIPTOR_CONTROL carried = CarriedControl(control);
    if (result == ERROR_SUCCESS &&
        (!m_functions.initializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
         !m_functions.setSecurityDescriptorDacl(&descriptor, TRUE, newDacl.get(), FALSE) ||
         (carried && !m_functions.setSecurityDescriptorControl(&descriptor, carried, carried)) ||
         !m_functions.setFileSecurity(path, DACL_SECURITY_INFORMATION, &descriptor)))
        result = VnLastErrorOr(ERROR_INVALID_SECURITY_DESCR);
    if (result != ERROR_SUCCESS)
        m_log.Error("..Could not set the permissions of %s. ErrorCode: %u", path,
                    static_cast<unsigned>(result));
    return result;
}

DWORD CVnPermissionsHelper::ApplyToChildren(const char* folder, const Request& request) const
{
    WIN32_FIND_DATAA data = {};
    CFindHandle find(FindFirstFileA(VnPath::Join(folder, "*.*").c_str(), &data));
    if (!find) {
        DWORD error = VnLastErrorOr(ERROR_PATH_NOT_FOUND);
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    do {
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder && data.cFileName[0] == '.')
            continue;
        std::string child = VnPath::Join(folder, data.cFileName);
        // A link's target lies outside the tree, and a folder link may lead back into it.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            m_log.Detail("..Leaving link %s as it is", child.c_str());
            continue;
        }
        DWORD result = isFolder ? Grant(child.c_str(), request, true) : ApplyToObject(child.c_str(), request);
        if (result != ERROR_SUCCESS)
            return result;
    } while (FindNextFileA(find.Get(), &data));
    DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
}
