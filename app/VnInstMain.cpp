/*
 * Takes the installer process from its command line to its exit code. VnInstMain wraps
 * RunInstaller in an exception guard with a log-less logger. RunInstaller narrows DLL search,
 * adopts the machine folder variables, parses the arguments, opens the log and writes its header.
 * Inside a second guard the first matching case decides the run: an unreadable folder variable, a
 * refused parameter, a self-install, a restart, or else RunBranch. RunBranch creates the setup
 * driver, may lower CPU priority for the run, and then hands off to the cleanup service or the
 * script run.
 */
#include "app/VnInstMain.h"

#include "app/CleanupServiceProcess.h"
#include "app/CpuLimiter.h"
#include "app/MachineSettings.h"
#include "app/MessageWindow.h"
#include "app/Parameters.h"
#include "app/ProcessSteps.h"
#include "app/SelfInstall.h"
#include "app/VnInstModule.h"
#include "platform/VnWin32API.h"
#include "log/ExceptionBarrier.h"
#include "log/LogSettings.h"
#include "log/RunFrame.h"
#include "platform/BackgroundMode.h"
#include "platform/FileVersion.h"
#include "platform/Handles.h"
#include "platform/MachineEnvironment.h"
#include "platform/OsInfo.h"
#include "platform/StandardError.h"
#include "platform/StepClock.h"
#include "platform/TextConvert.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// The percentage handed to StartCpuLimiter; it is used only before Vista, because later systems
// use background mode instead.
constexpr DWORD kCpuLimitPercent = 40;

// The secure DLL loading result is logged here because RestrictDllSearchPath runs before any log
// exists; an unreadable version writes the kNoVersion line in place of the version.
void WriteHeader(const CLogger& log, const CVnInstModule& module, const char* commandLine,
                 bool secureDllLoading)
{
    std::string version = ReadFileVersionText(module.ModulePath.c_str());
    log.Detail("\r\n");
    log.Detail("%s", VnRunFrame::kInvoked);
    if (version.empty())
        log.Detail("%s", VnRunFrame::kNoVersion);
    else
        log.Detail("%s%s", VnRunFrame::kVersion, version.c_str());
    log.Detail("%s%s", VnRunFrame::kPath, module.ModulePath.c_str());
    log.Detail("%s%s", VnRunFrame::kCommandLine, commandLine);
    log.Detail("\r\n");
    if (!secureDllLoading)
        log.Error("Unable to initialize secure DLL loading");
}

DWORD InstallMyself(CVnInstModule& module)
{
    const CLogger& log = module.GetLog();
    log.Detail("Installing VnInst to client machine...");
    // A nonzero result from EnterRun ends the self-install before anything is copied, and that
    // error becomes the exit code.
    if (const DWORD error = module.EnterRun())
        return error;
    CVnSelfInstall self(log, module.ModulePath);
    if (!self.InstallSelf()) {
        log.Error("Unable to install VnInst.exe to client machine");
        return 3;
    }
    // A failed legacy copy is only logged, so the exit code stays 0 once the main copy has
    // succeeded.
    if (module.SelfCopyInstaller) {
        std::string legacy;
        if (self.InstallToLegacyPath(legacy) != 0)
            log.Error("Failed to install VnInst to legacy path");
        else
            log.Detail("Installed VnInst to legacy path: %s", legacy.c_str());
    }
    return 0;
}

DWORD RunCleanupService(CVnInstModule& module, const CLogger& log, const char* commandLine)
{
    log.Detail("..We are cleaning up. Start the cleanup service");
    // The service runs module.Cleanup as its body; its exit code is returned as the process's.
    CVnCleanupServiceProcess service(CVnWin32API::System(), log, [&module] { return module.Cleanup(); });
    const DWORD result = service.Dispatch();
    // This error means the process was not started by the service controller, so the command line
    // is logged to show how it was started.
    if (result == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
        log.Error("VnInst Cleanup was run from console with command line: %s", commandLine);
    return result;
}

DWORD RunScript(CVnInstModule& module, const CLogger& log)
{
    log.Detail("..Running the install or uninstall");
    DWORD exitCode = module.Run();
    // module.Run fills AppId from the script; later log lines are tagged with it, or untagged when
    // it is empty.
    log.SetAppId(module.AppId.empty() ? nullptr : module.AppId.c_str());
    return exitCode;
}

// Lowers the process's CPU use for its lifetime. On Vista or later it uses background mode; on
// earlier systems it runs a limiter that stops when the destructor sets the event.
class CLowPriority
{
public:
    CLowPriority(const CLogger& log, bool vistaOrLater) : m_log(log), m_vista(vistaOrLater)
    {
        m_log.Detail("...Limiting CPU usage");
        if (m_vista) {
            if (!VnBeginBackgroundMode())
                m_log.Warning("..Unable to begin background processing. Error: %d",
                              static_cast<int>(GetLastError()));
        } else {
            m_stop.Reset(StartCpuLimiter(GetCurrentThread(), kCpuLimitPercent));
        }
    }
    ~CLowPriority()
    {
        m_log.Detail("..Lifting limits on CPU usage");
        if (m_vista) {
            if (!VnEndBackgroundMode())
                m_log.Warning("..Unable to end background processing. Error: %d",
                              static_cast<int>(GetLastError()));
        } else if (!SetEvent(m_stop.Get())) {
            m_log.Error("..Error lifting limit on CPU usage. Error: %d", static_cast<int>(GetLastError()));
        }
    }

private:
    // A reference, so the logger must outlive this object; in RunBranch the log is a caller's
    // parameter and lowPriority is reset before returning.
    const CLogger& m_log;
    bool m_vista;
    CHandle m_stop;
};

DWORD RunBranch(CVnInstModule& module, const CLogger& log, bool vistaOrLater, const std::string& scriptPath,
                const char* commandLine)
{
    // A run mode with none of these three bits fails here, before any setup driver is created.
    if (!(module.RunMode & (RUNMODE_INSTALL | RUNMODE_UNINSTALL | RUNMODE_CLEANUP))) {
        log.Error("..Unrecognized installing type. ");
        return ERROR_INVALID_PARAMETER;
    }
    module.CreateSetup();
    // Held in an optional so the limit is taken only when LowPriority is set and is lifted by
    // reset() as soon as the run returns.
    std::optional<CLowPriority> lowPriority;
    if (module.LowPriority)
        lowPriority.emplace(log, vistaOrLater);
    // In SysPrep mode signature checks are turned off for the rest of the process.
    if (ReadOemModeSetting(log)) {
        log.Detail("..In SysPrep mode");
        module.VerifySignatures = FALSE;
    }
    // A cleanup takes the path as given; otherwise _DoesFileExist resolves it and sets WorkFile
    // only for an existing file, and its result is not checked here.
    if (!scriptPath.empty()) {
        if (module.RunMode & RUNMODE_CLEANUP)
            module.WorkFile = scriptPath;
        else
            module._DoesFileExist(scriptPath.c_str());
    }
    // When the cleanup bit is set it wins over install and uninstall.
    DWORD exitCode = (module.RunMode & RUNMODE_CLEANUP) ? RunCleanupService(module, log, commandLine)
                                                        : RunScript(module, log);
    lowPriority.reset();
    if (module.RunMode & RUNMODE_FACTORY_PREP)
        RemoveFactoryTempFolder(module, log);
    return exitCode;
}

// A deployment tool reads standard error: the refusal goes there, and to the log when there is one.
DWORD RefuseParameter(const CLogger& log, const std::string& refusal)
{
    log.Error("%s", refusal.c_str());
    VnWriteStandardError(refusal + "\r\n");
    return ERROR_INVALID_PARAMETER;
}

// Returns the system's own error rather than ERROR_INVALID_PARAMETER, so the exit code tells why
// the variable could not be read.
DWORD RefuseEnvironment(const CLogger& log, const std::string& variable, DWORD error)
{
    const std::string refusal = "The machine's folder variable " + variable +
                                " cannot be read from the system. Error: " + std::to_string(error);
    log.Error("%s", refusal.c_str());
    VnWriteStandardError(refusal + "\r\n");
    return error;
}

// Before the script is looked for and any program starts: a library a started program misses beside
// itself is searched for on PATH, which the user's unelevated programs set (HKCU\Environment).
void UseAdminOnlyPath(const CLogger& log)
{
    std::vector<VnDroppedPathEntry> dropped;
    // On failure PATH handling is only logged and the run goes on; on success each dropped entry
    // is logged with its reason.
    if (const DWORD error = VnUseAdminOnlyPath(dropped)) {
        log.Error("..Could not set PATH for the programs the installer starts. Error: %d",
                  static_cast<int>(error));
        return;
    }
    for (const VnDroppedPathEntry& entry : dropped)
        log.Detail("..Programs the installer starts do not search %s: %s",
                   VnFromWide(entry.entry, CP_ACP).c_str(), entry.why.c_str());
}

DWORD RunInstaller(const char* commandLine)
{
    // The run's time by step counts from here.
    CVnStepScope run(VnStep::Other);
    // Before any library is loaded: from here on only the system folder is searched.
    const bool secureDllLoading = RestrictDllSearchPath();
    // Before anything reads a folder from the environment, the log folder included.
    std::wstring unformed;
    // Nonzero when a folder variable could not be read, with unformed naming it; the refusal waits
    // until the log exists so it reaches both the log and standard error.
    const DWORD machineFolders = VnUseMachineFolderVariables(unformed);
    CModule setupApi;
    // Before Windows 8 (6.2) setupapi.dll is loaded from the system folder, and setupApi holds it
    // until RunInstaller returns.
    if (!IsWindowsVersionOrGreater(6, 2, 0))
        setupApi.Reset(LoadSystemDll(L"setupapi.dll", 0));

    // With no arguments the process returns before any log is opened.
    if (__argc <= 1)
        return ERROR_INVALID_PARAMETER;
    CVnInstModule& module = VnModule();
    if (const DWORD error = ReadModulePath(module.ModulePath, CVnWin32API::System()))
        return error;
    // The parsed refusal is only acted on inside the guard below, once the log and header exist.
    VnArguments arguments = ParseArguments(module, __argc, __argv);

    // Set before the logger is constructed, which checks LoggingEnabled.
    VnLogSettings::SetFullLogging(ReadFullLogsSetting());
    CLogger log = VnLogSettings::LoggingEnabled() ? CLogger("Common") : CLogger();
    WriteHeader(log, module, commandLine, secureDllLoading);
    log.SetScriptName(arguments.scriptPath.empty() ? nullptr : arguments.scriptPath.c_str());
    UseAdminOnlyPath(log);

    // Declared outside the guard so the thread object outlives the lambda; only the script branch
    // starts it.
    CMessageWindowThread messageWindow;
    DWORD exitCode = VnRunGuarded(log, "The installer", [&] {
        if (machineFolders)
            return RefuseEnvironment(log, VnFromWide(unformed, CP_ACP), machineFolders);
        if (!arguments.refusal.empty())
            return RefuseParameter(log, arguments.refusal);
        if (module.InstallMyself)
            return InstallMyself(module);
        if (module.RestartRequested)
            return RestartMachine(module, log, CVnWin32API::System());
        bool vistaOrLater = IsVistaOrLater();
        StartMessageWindow(module, log, CVnWin32API::System(), vistaOrLater, messageWindow);
        return RunBranch(module, log, vistaOrLater, arguments.scriptPath, commandLine);
    });
    // These closing lines are written even when the guard caught an exception, with exitCode
    // holding its result.
    log.Detail("%s", VnStepSummary().c_str());
    log.Detail("%s%d", VnRunFrame::kReturns, static_cast<int>(exitCode));
    log.Detail("%s", VnRunFrame::kExits);
    return exitCode;
}

} // namespace

// The outer guard covers failures before the log is opened, such as reading the module path or
// parsing.
DWORD VnInstMain(HINSTANCE, const char* commandLine)
{
    // Before the log exists an exception has nowhere to be told but the exit code.
    return VnRunGuarded(CLogger(), "The installer", [&] { return RunInstaller(commandLine); });
}
