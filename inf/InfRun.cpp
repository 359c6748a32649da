/*
 * Decides whether a script run goes ahead, then carries it out. Run prepares the script and lets
 * an optional gate hold the run by AppID. It then stops early if a newer version is installed or
 * administrator rights are missing, and otherwise calls Install or Uninstall and folds their
 * return into m_result. Each early stop deletes the working folder before returning.
 * IsProcessAdministrator checks the caller's token against the built-in Administrators group.
 */
#include "inf/InfFile.h"
#include "platform/RestartQueue.h"
#include "platform/VersionCompare.h"

bool IsProcessAdministrator()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // If the Administrators group SID cannot be built, the process counts as not an administrator.
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    // A null token checks the calling thread's effective token; a failed check counts as not a
    // member.
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

bool CInfFile::_StopForInstalledVersion(DWORD installType, DWORD* result)
{
    // Only installs are checked, and only when an installed version was found.
    if (!(installType & VN_INSTALL) || m_config.installedVersion.empty()) {
        m_log.Detail("..No Build validation check done.");
        return false;
    }
    const char* toInstall = m_config.versionToInstall.c_str();
    const char* installed = m_config.installedVersion.c_str();
    if (m_config.versionToInstall.empty()) {
        m_log.Detail("..There is no version string in the registry Version to install: %s)", toInstall);
        return false;
    }
    // Any order other than installed-newer lets the install continue, including equal versions.
    if (_CompareWithInstalledVersion() != VNVER_INSTALLED_NEWER) {
        m_log.Error(
            "..There is an older version installed, so continue install. (Version to install: %s, Version "
            "already installed: %s",
            toInstall, installed);
        return false;
    }
    m_log.Error(
        "There is already a newer version installed - (Version to install: %s, Version already installed: "
        "%s)",
        toInstall, installed);
    DWORD registration = ERROR_SUCCESS;
    // A shared package still registers its reference, even though nothing new is installed.
    if (m_config.shared) {
        m_log.Detail("This is a shared package so add reference count");
        m_log.Detail("This is a shared package. Registering package ID's under [%s]", "Shared_pkg");
        registration = _WalkSharedPackages(VN_INSTALL);
        m_log.Detail("_BrowseSection returned with code: %d", static_cast<int>(registration));
    }
    // The install stops here either way: its private copy is of no further use.
    _DeleteWorkingFolder();
    // With returnSuccessOnOldVersion set, a failed shared registration turns the VNINF_SUCCESS
    // into VNINF_FAILURE; VNINF_NEWER_INSTALLED is passed on unchanged.
    SetResult(m_config.returnSuccessOnOldVersion ? VNINF_SUCCESS : VNINF_NEWER_INSTALLED);
    *result = (registration != ERROR_SUCCESS && m_result == VNINF_SUCCESS) ? static_cast<DWORD>(VNINF_FAILURE)
                                                                           : m_result;
    return true;
}

int CInfFile::_CompareWithInstalledVersion()
{
    std::string problem;
    // The order is returned even when CompareVersions reported a problem.
    int order = CompareVersions(m_config.versionToInstall, m_config.installedVersion, '.', &problem);
    // Comparison problems belong to the shared installer log, not to the script's.
    if (!problem.empty())
        CLogger("Common").Error("%s", problem.c_str());
    return order;
}

DWORD CInfFile::Run(DWORD installType)
{
    m_log.Detail("In CInfFile::Run()");
    // Sub-scripts run here too and share the reading.
    const CVnRestartQueueRun restartQueue;
    DWORD preInstall = PreInstall();
    // A failed preparation ends the run only when _PreInstallFailureStopsRun agrees; otherwise the
    // commands still run.
    if (preInstall != ERROR_SUCCESS && _PreInstallFailureStopsRun()) {
        m_log.Error("..The preparation of the script failed with %lu: its commands do not run", preInstall);
        _DeleteWorkingFolder();
        SetResult(VNINF_FAILURE);
        return m_result;
    }
    // The AppID is first known here: the installed version and everything after belong to one run.
    if (m_runGate)
        if (const DWORD held = m_runGate(m_appId)) {
            _DeleteWorkingFolder();
            return held;
        }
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
        installResult = Uninstall();
    } else {
        m_log.Error("Install type 0x%lx is neither install nor uninstall", installType);
        installResult = ERROR_INVALID_PARAMETER;
    }
    // A run that stopped short failed, whatever restart an earlier line asked for: 0 and 1 read as success.
    const bool readsAsSuccess = m_result == VNINF_SUCCESS || m_result == VNINF_REBOOT_REQUIRED;
    // For example, if Install returns an error while m_result is VNINF_REBOOT_REQUIRED, the result
    // is VNINF_FAILURE. If m_result already holds another failure code, that code is kept.
    result =
        (installResult != ERROR_SUCCESS && readsAsSuccess) ? static_cast<DWORD>(VNINF_FAILURE) : m_result;
    // The end of progress is reported only for a success or reboot result.
    if ((result == VNINF_SUCCESS || result == VNINF_REBOOT_REQUIRED) && m_progressCallback)
        m_progressCallback(m_appId.c_str(), m_progress.end);
    m_log.Detail("CInfFile::Run() returning %d", static_cast<int>(result));
    return result;
}
