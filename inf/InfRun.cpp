#include "inf/InfFile.h"

bool IsProcessAdministrator()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

bool CInfFile::_StopForInstalledVersion(DWORD, DWORD*)
{
    // Only the installer configuration sets an installed version; without one nothing is compared.
    m_log.Detail("..No Build validation check done.");
    return false;
}

DWORD CInfFile::Run(DWORD installType)
{
    m_log.Detail("In CInfFile::Run()");
    PreInstall();
    DWORD result = VNINF_SUCCESS;
    if (_StopForInstalledVersion(installType, &result))
        return result;
    if (!m_config.noAdminRequired) {
        if (!m_isAdministrator()) {
            m_log.Error(
                "The administrator privilege is required, however, current process does not have this "
                "privilege.");
            _DeleteWorkingFolder();
            SetResult(VNINF_NOT_ADMINISTRATOR);
            return m_result;
        }
        m_log.Detail("..Current process has administrator privilege.");
    }
    DWORD installResult = ERROR_SUCCESS;
    if (installType & VN_INSTALL) {
        installResult = Install(installType);
    } else if (installType & VN_UNINSTALL) {
        Uninstall();
    } else {
        m_log.Error("Install type 0x%lx is neither install nor uninstall", installType);
        installResult = ERROR_INVALID_PARAMETER;
    }
    result = (installResult != ERROR_SUCCESS && m_result == VNINF_SUCCESS) ? static_cast<DWORD>(VNINF_FAILURE)
                                                                           : m_result;
    if ((result == VNINF_SUCCESS || result == VNINF_REBOOT_REQUIRED) && m_progressCallback)
        m_progressCallback(m_appId.c_str(), m_progress.end);
    m_log.Detail("CInfFile::Run() returning %d", static_cast<int>(result));
    return result;
}
