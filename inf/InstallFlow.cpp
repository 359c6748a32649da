/*
 * Runs an INF's install or uninstall. Install and Uninstall look up the main section, and
 * _WalkMainSection sets each command's share of the progress range, runs every line through
 * _ExecuteMain, then waits for child INFs on threads. A failed install writes a failure line to
 * the log and standard error, takes the run back and deletes the working folder. A successful one
 * records the working folder and, for a shared package, registers its IDs from [Shared_pkg].
 * Uninstalling a shared package first unregisters it there, and stops if other products still
 * reference it.
 */
#include "inf/InfFile.h"
#include "inf/Progress.h"
#include "inf/SharedPackages.h"
#include "log/FailureLine.h"
#include "platform/FilePrimitives.h"
#include "platform/StandardError.h"

#include <string>

namespace {

constexpr const char* kSharedSection = "Shared_pkg";

} // namespace

DWORD CInfFile::Install(DWORD installType)
{
    m_log.Detail("In CInfFile::Install()");
    m_log.Detail("..We are trying to INSTALL");
    char section[MAX_PATH] = {};
    DWORD result = _GetSectionName(section, sizeof(section), VN_INSTALL);
    if (result != ERROR_SUCCESS) {
        m_log.Error(
            "..There was an error trying to get name of main install section. CInfFile::Install() returns %d",
            static_cast<int>(result));
        return result;
    }
    result = _WalkMainSection(section, installType);
    // The walk can return success while its line handlers recorded a failure through SetResult.
    // Only VNINF_SUCCESS or VNINF_REBOOT_REQUIRED in m_result counts as a completed install.
    if (result != ERROR_SUCCESS || (m_result != VNINF_SUCCESS && m_result != VNINF_REBOOT_REQUIRED)) {
        m_log.Error(
            "..There was some error (%s) during installation. Directly deleting the temporary folder %s "
            "since we wont be needing it anyway",
            _FailureCause(result).c_str(), m_workingFolder.c_str());
        _WriteFailureLine(kInstallFailedPrefix);
        _TakeBackFailedRun();
        _DeleteWorkingFolder();
    } else {
        m_log.Detail("..No errors found during installation. Performing post install steps");
        _RecordWorkingFolder();
        // _PostInstall's result replaces the walk's, so a failure registering shared package IDs
        // fails the whole install.
        result = _PostInstall();
    }
    // Only a successful install can need a restart: raising a failed one to 1 would report it as success.
    if (m_config.forceReboot && result == ERROR_SUCCESS) {
        m_log.Warning("..A user configuration has indicated that REBOOT is required. Trying to set "
                      "VNINST_SUCCESS_NEED_REBOOT as the final return value.");
        m_log.Error("REBOOT REQUIRED: triggered by INF configuration forcing reboot");
        SetResult(VNINF_REBOOT_REQUIRED);
    }
    m_log.Detail("CInfFile::_Install() returns %d", static_cast<int>(result));
    return result;
}

// context is passed unchanged to _ExecuteMain for each line: the install type from Install, or
// VN_UNINSTALL from Uninstall.
DWORD CInfFile::_WalkMainSection(const char* section, DWORD context)
{
    m_log.Detail("..Trying to find the number of the commands to progress");
    LONG count = m_setupApi->GetLineCount(m_hInf, section);
    // A count of 0 means an empty section and -1 one that SetupAPI cannot count. Falling back to 1
    // keeps the count handed to CommandIncrement positive.
    if (count == 0 || count == -1) {
        m_log.Warning("..Warning! There are no entries or too many entries to process in the [%s] section",
                      section);
        count = 1;
    }
    // This share is what the queue callback later divides among a sub-queue's files, and file
    // progress never passes its end.
    m_progress.increment = VnProgress::CommandIncrement(m_progress.start, m_progress.end, count);
    m_log.Detail("..Progress information for this inf will be reported in increments of %u",
                 static_cast<unsigned>(m_progress.increment));
    m_log.Detail("..Processing section [%s]", section);
    DWORD result = _BrowseSection(section, &CInfFile::_ExecuteMain, context);
    // Children on threads are part of this run: their results count before the run's result is taken,
    // and before a failed installation deletes the working folder they may read from.
    WaitForAsyncInfs();
    return result;
}

// A program's own exit code is what its vendor's support can look up; the line's result only says the
// engine stopped there.
std::string CInfFile::_FailureCause(DWORD result) const
{
    // With no failed program recorded, result 1603 gives "1603"; otherwise the text reads like
    // "setup.exe exited with 2".
    if (m_failedProgram.empty())
        return std::to_string(static_cast<int>(result));
    return m_failedProgram + " exited with " + std::to_string(static_cast<int>(m_failedExitCode));
}

// Standard error is what a deployment tool reads; the log is what support gets.
void CInfFile::_WriteFailureLine(const char* prefix)
{
    const std::string line = FormatFailureLine(prefix, m_infName, m_failedSection, m_failedLine);
    m_log.Error("%s", line.c_str());
    VnWriteStandardError(line + " ");
}

DWORD CInfFile::_PostInstall()
{
    m_log.Detail("In CInfFile::_PostInstall()");
    DWORD result = ERROR_SUCCESS;
    // Only a shared package has IDs to register. A non-shared one finishes here with
    // ERROR_SUCCESS.
    if (m_config.shared) {
        m_log.Detail("..This is a shared package. Registering package ID's under [%s]", kSharedSection);
        result = _WalkSharedPackages(VN_INSTALL);
    } else {
        m_log.Detail("..This is not a shared package. Not registering");
    }
    m_log.Detail("CInfFile::_PostInstall() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_WalkSharedPackages(DWORD context)
{
    return _BrowseSection(kSharedSection, &CInfFile::_SharedPackInfo, context);
}

DWORD CInfFile::Uninstall()
{
    m_log.Detail("In CInfFile::Uninstall()");
    m_log.Detail("..We are trying to UNINSTALL");
    // Other products still use the package: leaving it in place is this product's uninstallation.
    if (m_config.shared && !_ReleaseSharedPackage())
        return ERROR_SUCCESS;
    char section[MAX_PATH] = {};
    DWORD result = _GetSectionName(section, sizeof(section), VN_UNINSTALL);
    if (result != ERROR_SUCCESS) {
        m_log.Error(
            "..There was an error trying to get name of main uninstall section. CInfFile::_Uninstall() "
            "returns %d",
            static_cast<int>(result));
        return result;
    }
    result = _WalkMainSection(section, VN_UNINSTALL);
    // Unlike Install, only the walk's return value decides failure here. m_result is not
    // consulted, and nothing is taken back or deleted.
    if (result != ERROR_SUCCESS)
        _WriteFailureLine(kUninstallFailedPrefix);
    m_log.Detail("CInfFile::_Uninstall() returns %d", static_cast<int>(result));
    return result;
}

bool CInfFile::_ReleaseSharedPackage()
{
    m_log.Detail("..This is a shared package. Lets make sure we can delete it by unregistering it first");
    DWORD result = _WalkSharedPackages(VN_UNINSTALL);
    // The walk's sentinel return means other products still hold the package. Uninstall then
    // returns ERROR_SUCCESS without running the uninstall section.
    if (result == VN_SHARED_STILL_REFERENCED) {
        m_log.Warning("This shared package still has some dependencies. We are not uninstalling it");
        return false;
    }
    // Any other failure of [Shared_pkg] is only logged, and the uninstall goes on.
    if (result != ERROR_SUCCESS)
        m_log.Warning("..Section [%s] returned %d; the package is uninstalled", kSharedSection,
                      static_cast<int>(result));
    return true;
}
