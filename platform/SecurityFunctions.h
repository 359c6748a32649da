#pragma once
#include <windows.h>

#include <aclapi.h>

#include <span>
#include <string>

constexpr DWORD kVnMaxSubAuthorities = 8;

// The advapi32 security functions the engine uses; tests put their own in place of the platform's.
struct VnSecurityFunctions
{
    decltype(&::GetFileSecurityA) getFileSecurity = nullptr;
    decltype(&::SetFileSecurityA) setFileSecurity = nullptr;
    // The same through a handle: what was opened and checked is what is changed.
    decltype(&::GetKernelObjectSecurity) getObjectSecurity = nullptr;
    decltype(&::SetKernelObjectSecurity) setObjectSecurity = nullptr;
    decltype(&::GetSecurityDescriptorDacl) getSecurityDescriptorDacl = nullptr;
    decltype(&::GetSecurityDescriptorControl) getSecurityDescriptorControl = nullptr;
    decltype(&::SetSecurityDescriptorControl) setSecurityDescriptorControl = nullptr;
    decltype(&::InitializeSecurityDescriptor) initializeSecurityDescriptor = nullptr;
    decltype(&::SetSecurityDescriptorDacl) setSecurityDescriptorDacl = nullptr;
    decltype(&::AllocateAndInitializeSid) allocateAndInitializeSid = nullptr;
    decltype(&::FreeSid) freeSid = nullptr;
    decltype(&::EqualSid) equalSid = nullptr;
    decltype(&::GetExplicitEntriesFromAclA) getExplicitEntriesFromAcl = nullptr;
    decltype(&::SetEntriesInAclA) setEntriesInAcl = nullptr;

    bool Complete() const;
};

// A SID as text ("S-1-5-18"), or empty when it cannot be written.
std::string VnSidText(PSID sid);

// advapi32.dll from the system folder, resolved once; a missing function stays null.
const VnSecurityFunctions& AdvapiSecurityFunctions();

// A SID made by the table's AllocateAndInitializeSid and freed by its FreeSid.
class CVnSid
{
public:
    explicit CVnSid(const VnSecurityFunctions& functions) : m_functions(functions) {}
    CVnSid(const CVnSid&) = delete;
    CVnSid& operator=(const CVnSid&) = delete;
    ~CVnSid();

    // 0, or the error of AllocateAndInitializeSid; at most kVnMaxSubAuthorities sub-authorities.
    DWORD Make(BYTE authority, std::span<const DWORD> subAuthorities);
    PSID Get() const { return m_sid; }

private:
    const VnSecurityFunctions& m_functions;
    PSID m_sid = nullptr;
};
