/*
 * Runs a whole section through SetupAPI's InstallFromInfSection, taking files from the working
 * folder, and for an installation then registers copied modules. m_setupSection and m_queueContext
 * are set for the duration of the call so that _InstallCallback, which gets this object as its
 * context, can reach them. The queue context is released once the call has returned.
 */
#include "inf/InfFile.h"

#include "platform/Path.h"
#include "platform/StepClock.h"

namespace {

// Log configuration, INI files, registry, INI to registry and files.
constexpr UINT kInstallFlags =
    SPINST_LOGCONFIG | SPINST_INIFILES | SPINST_REGISTRY | SPINST_INI2REG | SPINST_FILES;
// The kit's copy is consumed; a file is replaced only by a newer or equal version.
constexpr UINT kCopyFlags = SP_COPY_DELETESOURCE | SP_COPY_NEWER_OR_SAME;

} // namespace

DWORD CInfFile::_RunInfSetup(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_RunInfSetup()");
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_RunInfSetup() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Running section [%s] using SetupAPIs. Install Type is %d", section,
                 static_cast<int>(installType));
    m_setupSection = section;
    // The default queue callback context must exist before InstallFromInfSection; without it the
    // section is not run at all.
    m_queueContext =
        m_setupApi->InitDefaultQueueCallbackEx(nullptr, static_cast<HWND>(INVALID_HANDLE_VALUE), 0);
    if (!m_queueContext) {
        m_log.Error("..SetupInitDefaultQueueCallbackEx() failed. CInfFile::_RunInfSetup() returning %d",
                    static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    m_log.Detail("..Trying to setup from INF section [%s]. The source path is %s", section,
                 m_workingFolder.c_str());
    // The AddReg journal entries are made before SetupAPI writes anything, and only when
    // installing.
    if (installType & VN_INSTALL)
        _JournalAddReg(section);
    DWORD result = ERROR_SUCCESS;
    // The copying step covers the install call and the registration that follows it.
    CVnStepScope copying(VnStep::Copying);
    BOOL installed = FALSE;
    {
        // The target-folder scope closes right after the call, before its outcome is looked at.
        CVnTargetFoldersScope copies(m_targetFolders);
        installed = m_setupApi->InstallFromInfSection(nullptr, m_hInf, section, kInstallFlags, nullptr,
                                                      m_workingFolder.c_str(), kCopyFlags,
                                                      &CInfFile::_InstallCallback, this);
    }
    if (!installed) {
        // A failure without an error code must not pass for a finished section.
        result = GetLastError();
        if (result == ERROR_SUCCESS)
            result = ERROR_INSTALL_FAILURE;
        m_log.Error("..Error running setup from INF section [%s]. The source path is %s. Error: %d", section,
                    m_workingFolder.c_str(), static_cast<int>(result));
    } else if (installType & VN_INSTALL) {
        // Registration runs only after a successful install, and its error becomes the section's
        // result.
        result = _RegisterCopiedFiles();
    }
    // Reached on every path once the context exists, including a failed install.
    m_setupApi->TermDefaultQueueCallback(m_queueContext);
    m_queueContext = nullptr;
    m_log.Detail("CInfFile::_RunInfSetup() returned %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_RegisterCopiedFiles()
{
    m_log.Detail("..Setup successful. Trying to register files...");
    // Only the modules the script lists are registered: without any, no copied file need be looked at.
    if (m_ocxList.empty())
        return ERROR_SUCCESS;
    // Each file in m_copiedFiles is looked at; a file that is gone is only warned about.
    for (const std::string& file : m_copiedFiles) {
        m_log.Detail("..Registering potential OCX file '%s'", file.c_str());
        if (!VnPath::IsFile(file)) {
            m_log.Warning("..File %s does not exist", file.c_str());
            continue;
        }
        m_log.Detail(
            "..File %s exists. Checking to see if file needs to be registered, and register if needed.",
            file.c_str());
        if (DWORD error = _InstallOcx(file.c_str(), TRUE, FALSE); error != ERROR_SUCCESS) {
            m_log.Error("There was an error registering %s. Error: %d", file.c_str(),
                        static_cast<int>(error));
            SetResult(VNINF_REGISTRATION_FAILED);
            // The first failing registration ends the loop; files after it are not registered.
            return error;
        }
    }
    return ERROR_SUCCESS;
}
