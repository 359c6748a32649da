/*
 * Resolves a table of advapi32 security functions by name from the system folder, and builds SID
 * helpers on top of such a table. AdvapiSecurityFunctions builds its table on the first call and
 * returns the same one afterwards. CVnSid calls whichever table it was given, so tests can supply
 * their own. Complete tells whether every entry was found.
 */
#include "platform/SecurityFunctions.h"

#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/ProcAddress.h"
#include "platform/SystemDll.h"

#include <sddl.h>

#include <cstring>

namespace {

template <class Fn> void Resolve(HMODULE module, const char* name, Fn& fn)
{
    // Fn is deduced from the member, so each lookup gets the pointer type of the function it
    // names.
    fn = GetProc<Fn>(module, name);
}

VnSecurityFunctions ResolveAdvapi()
{
    // Kept loaded for the process: the table's pointers live as long as it.
    static CModule advapi(LoadSystemDll(L"advapi32.dll", 0));
    HMODULE module = advapi.Get();
    VnSecurityFunctions table;
    Resolve(module, "GetFileSecurityA", table.getFileSecurity);
    Resolve(module, "SetFileSecurityA", table.setFileSecurity);
    Resolve(module, "GetKernelObjectSecurity", table.getObjectSecurity);
    Resolve(module, "SetKernelObjectSecurity", table.setObjectSecurity);
    Resolve(module, "GetSecurityDescriptorDacl", table.getSecurityDescriptorDacl);
    Resolve(module, "GetSecurityDescriptorControl", table.getSecurityDescriptorControl);
    Resolve(module, "SetSecurityDescriptorControl", table.setSecurityDescriptorControl);
    Resolve(module, "InitializeSecurityDescriptor", table.initializeSecurityDescriptor);
    Resolve(module, "SetSecurityDescriptorDacl", table.setSecurityDescriptorDacl);
    Resolve(module, "AllocateAndInitializeSid", table.allocateAndInitializeSid);
    Resolve(module, "FreeSid", table.freeSid);
    Resolve(module, "EqualSid", table.equalSid);
    Resolve(module, "GetExplicitEntriesFromAclA", table.getExplicitEntriesFromAcl);
    Resolve(module, "SetEntriesInAclA", table.setEntriesInAcl);
    return table;
}

} // namespace

bool VnSecurityFunctions::Complete() const
{
    // True only when all fourteen entries are non-null; a missing function leaves its member null
    // and does not stop the table from being built.
    return getFileSecurity && setFileSecurity && getObjectSecurity && setObjectSecurity &&
           getSecurityDescriptorDacl && getSecurityDescriptorControl && setSecurityDescriptorControl &&
           initializeSecurityDescriptor && setSecurityDescriptorDacl && allocateAndInitializeSid && freeSid &&
           equalSid && getExplicitEntriesFromAcl && setEntriesInAcl;
}

const VnSecurityFunctions& AdvapiSecurityFunctions()
{
    static const VnSecurityFunctions table = ResolveAdvapi();
    return table;
}

CVnSid::~CVnSid()
{
    if (m_sid)
        m_functions.freeSid(m_sid);
}

DWORD CVnSid::Make(BYTE authority, std::span<const DWORD> subAuthorities)
{
    // A CVnSid holds one SID: a second Make is refused, and so is a count that the eight fixed
    // arguments cannot carry.
    if (m_sid || subAuthorities.size() > kVnMaxSubAuthorities)
        return ERROR_INVALID_PARAMETER;
    // The authority goes in the last of the six identifier bytes: authority 5 with sub-authority
    // 18 gives "S-1-5-18".
    SID_IDENTIFIER_AUTHORITY identifier = {{0, 0, 0, 0, 0, authority}};
    // AllocateAndInitializeSid always takes eight sub-authority arguments; those past the count
    // stay zero.
    DWORD sub[kVnMaxSubAuthorities] = {};
    std::memcpy(sub, subAuthorities.data(), subAuthorities.size_bytes());
    if (!m_functions.allocateAndInitializeSid(&identifier, static_cast<BYTE>(subAuthorities.size()), sub[0],
                                              sub[1], sub[2], sub[3], sub[4], sub[5], sub[6], sub[7],
                                              &m_sid)) {
        m_sid = nullptr;
        return VnLastErrorOr(ERROR_INVALID_SID);
    }
    return ERROR_SUCCESS;
}

std::string VnSidText(PSID sid)
{
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text))
        return std::string();
    std::string result(text);
    // ConvertSidToStringSidA allocates the text with LocalAlloc, so it is freed with LocalFree
    // once copied.
    LocalFree(text);
    return result;
}
