/*
 * Turns security descriptors into plain values that tests can compare: whether a DACL is present
 * and protected, and each allow or deny entry as SID text, mask, flags and kind. ViewOfPath reads
 * a file's DACL from the system and hands it to ViewOf; DescriptorOfSddl builds descriptor bytes
 * from SDDL text.
 */
#include "support/SecurityView.h"

#include "platform/SecurityFunctions.h"

#include <aclapi.h>
#include <sddl.h>

namespace VnTest {

namespace {

} // namespace

std::vector<BYTE> DescriptorOfSddl(const char* sddl)
{
    PSECURITY_DESCRIPTOR made = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &made, &size))
        return {};
    // Copies the LocalAlloc'd descriptor into owned bytes so it can be freed at once.
    std::vector<BYTE> bytes(static_cast<BYTE*>(made), static_cast<BYTE*>(made) + size);
    LocalFree(made);
    return bytes;
}

bool DescriptorView::Grants(const std::string& sid) const
{
    // Only allow entries count; a deny entry for the same SID does not cancel the grant.
    for (const AceView& ace : aces)
        if (ace.allowed && ace.sid == sid)
            return true;
    return false;
}

DescriptorView ViewOf(PSECURITY_DESCRIPTOR descriptor)
{
    DescriptorView view;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // Failure here gives the default view: no DACL, not protected, no entries.
    if (!descriptor || !GetSecurityDescriptorControl(descriptor, &control, &revision))
        return view;
    view.daclProtected = control & SE_DACL_PROTECTED;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // A missing or null DACL leaves daclPresent false, while daclProtected keeps what the control
    // said.
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
        return view;
    view.daclPresent = true;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        // Entry types other than allow and deny, such as audit entries, are left out.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)
            continue;
        // Allow and deny entries share one layout, so a deny entry is read through the allowed
        // type.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        view.aces.push_back({VnSidText(&allowed->SidStart), allowed->Mask, header->AceFlags,
                             header->AceType == ACCESS_ALLOWED_ACE_TYPE});
    }
    return view;
}

DescriptorView ViewOfPath(const std::string& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Only the DACL is requested; a failed read gives the empty view.
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return DescriptorView();
    DescriptorView view = ViewOf(descriptor);
    LocalFree(descriptor);
    return view;
}

} // namespace VnTest
