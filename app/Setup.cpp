#include "app/Setup.h"

#include "app/VnInstModule.h"
#include "cleanup/CleanUp.h"
#include "factory/CabManifestFile.h"
#include "factory/FactoryCabs.h"
#include "factory/InfFileFactory.h"
#include "factory/RegistryCache.h"
#include "inf/InfFile.h"
#include "log/ExceptionBarrier.h"
#include "log/LogSettings.h"
#include "platform/FilePrimitives.h"
#include "platform/Path.h"

#include <windows.h>

CSetup::CSetup() : m_log(VnLogSettings::LoggingEnabled() ? CLogger("Common") : CLogger()) {}

void CSetup::SetFactorySettings(const std::string& arch, const std::string& platform,
                                bool languageIndependent, const std::string& locale,
                                const std::string& cabOutputDir, const std::string& prepDir)
{
    m_arch = arch;
    m_platform = platform;
    m_languageIndependent = languageIndependent;
    m_locale = locale;
    m_cabOutputDir = cabOutputDir;
    m_prepDir = prepDir;
}

DWORD CSetup::SetWorkFile(const char* path)
{
    if (!path || !*path) {
        m_log.Error("CSetup::SetWorkFile() parameter is incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_workFile = path;
    m_log.SetScriptName(path);
    return ERROR_SUCCESS;
}

DWORD CSetup::GetWorkFile(char* buffer, size_t size) const
{
    if (!buffer || size == 0) {
        m_log.Error("CSetup::GetWorkFile() parameters are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    if (m_workFile.empty()) {
        m_log.Warning("There is no working file path set");
        return ERROR_SUCCESS;
    }
    // Cut at a character boundary: never half of a double-byte character.
    const char* text = m_workFile.c_str();
    const char* end = text;
    for (const char* next = CharNextA(end); end != next && static_cast<size_t>(next - text) < size;
         next = CharNextA(end))
        end = next;
    memcpy(buffer, text, end - text);
    buffer[end - text] = '\0';
    return ERROR_SUCCESS;
}

bool CSetup::Validate() const
{
    if (!m_workFile.empty()) {
        m_log.Detail("Inf file set. Validating that command is not cleanup");
        return !(m_runMode & RUNMODE_CLEANUP);
    }
    m_log.Detail("No valid inf file set. Validating that command is cleanup");
    return (m_runMode & RUNMODE_CLEANUP) != 0;
}

void CSetup::DeleteScriptFile() const
{
    // The read-only attribute goes with it.
    VnDeleteFile(m_workFile.c_str());
}

DWORD CSetup::EnterProductRun(const std::string& appId)
{
    const DWORD result = m_productRun.Acquire(m_log, appId);
    if (result == ERROR_SUCCESS) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        m_productRunStart = now;
    }
    return result;
}

DWORD CSetup::Run(CCleanUp* cleanup)
{
    CVnPtr<CInfFile> inf;
    const VnFactoryPrepSettings prep = {
        {m_arch, m_platform, m_languageIndependent, m_locale}, m_cabOutputDir, m_prepDir};
    if (!VnCreateInfFile(m_workFile.c_str(), m_runMode, nullptr, TRUE, cleanup, 0, 100, FALSE, 0, nullptr,
                         nullptr, inf.Put(), &prep)) {
        const DWORD error = GetLastError();
        m_log.Critical("Could not create an INF object based on path %s", m_workFile.c_str());
        // A script refused where it lies has said why on standard error.
        return error == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
    }
    if (!inf)
        return ERROR_SUCCESS;

    DWORD result = VNINF_SUCCESS;
    bool runs = true;
    // Held to the end of the engine's run: the list's merge and the engine's copy belong to it too.
    if (!(m_runMode & RUNMODE_FACTORY_PREP))
        inf->SetRunGate([this](const std::string& appId) { return EnterProductRun(appId); });
    if ((m_runMode & RUNMODE_FACTORY_PREP) && !CRegistryCache::Get()) {
        // 1 would read as success needing a restart: nothing was prepared.
        m_log.Critical("Critical error: Registry cache pointer invalid.");
        result = VNINF_FAILURE;
        runs = false;
    }
    if (m_runMode & RUNMODE_FACTORY_INSTALL)
        ExtractFactoryCabs(*inf.Get(), m_log);
    // Past the script's run its object is released and the run judged as any failed one: the
    // working folder goes, the entries are withdrawn.
    if (runs)
        result = VnRunGuarded(m_log, "The script's run", [&] { return inf->Run(m_runMode); });
    // A run that did nothing leaves the setup's files for the user's next try.
    if ((m_runMode & RUNMODE_INSTALL) && VnModule().DeleteSetupFiles && result != VNINF_NOT_ADMINISTRATOR &&
        result != ERROR_INSTALL_ALREADY_RUNNING)
        DeleteScriptFile();

    VnModule().AppId = inf->GetAppId();
    if (m_runMode & RUNMODE_INSTALL) {
        m_installed = inf->InstalledItems();
        m_newPackages = inf->NewSharedPackages();
        m_workingFolder = inf->OwnedWorkingFolder();
    }
    inf->FireRebootEvent(m_runMode);
    inf = CVnPtr<CInfFile>();
    m_log.SetAppId(VnModule().AppId.empty() ? nullptr : VnModule().AppId.c_str());
    // A preparation whose manifest is lost is no success: the packages would lack their file lists.
    if ((m_runMode & RUNMODE_FACTORY_PREP) && result == VNINF_SUCCESS && !WriteCabManifest(m_arch, m_log))
        result = VNINF_FAILURE;
    return result;
}
