#pragma once
#include "app/Setup.h"
#include "cleanup/RunExclusion.h"
#include "log/Logger.h"
#include "platform/ProcessSettings.h"
#include "platform/VnRefCount.h"

#include <windows.h>

#include <string>

class CVnSelfInstall;

// Returned when a run succeeded and the machine must restart.
constexpr DWORD VNINST_SUCCESS_NEED_REBOOT = 1;

// The process-wide settings: filled from the command line, read by every component.
class CVnInstModule : public CVnProcessSettings
{
public:
    CVnInstModule() = default;

    // Applies one parameter (the text after its '-' or '/'); false only for a refused value, with
    // refusal "Invalid_Parameter:<name>: <why>".
    bool SetParameter(const char* text, std::string& refusal);
    // Resolves the script argument into WorkFile.
    BOOL _DoesFileExist(const char* name);
    // Copies ModulePath into a caller buffer of the given size.
    bool GetModulePath(char* buffer, size_t size);
    // The module's own log ("Common"), opened on first need.
    const CLogger& GetLog();
    // Creates the setup driver for the parsed run mode and factory settings.
    void CreateSetup();
    // Holds off the cleanup run after a restart until this process ends, waiting while it runs: 0, or
    // ERROR_INSTALL_ALREADY_RUNNING when it held on past the bound.
    DWORD EnterRun() { return m_runSlot.AcquireOne(GetLog()); }
    // Runs the script of an install, uninstall or factory run; returns the exit code.
    DWORD Run();
    // The body of the cleanup service: carries out the machine-wide list; the service's exit code.
    DWORD Cleanup();
    // The run's private cleanup file; path holds a fallback folder on entry. 0, or the error that
    // kept the temporary folder from being made (a file of its name stays as it is).
    DWORD _GetTempIniFile(std::string& path);
    // The script path held by the setup driver; 575 when there is no driver.
    DWORD GetWorkFile(char* buffer, size_t size) override;

    std::string AppId;
    CVnPtr<CSetup> Setup;
    std::string WorkFile;
    bool RestartRequested = false;
    DWORD RestartDelayMs = 2000;
    BOOL SelfCopyInstaller = TRUE;
    BOOL ProductRefCountIncrement = TRUE;
    BOOL LowPriority = FALSE;
    BOOL NoMessageLoop = FALSE;
    BOOL InstallMyself = FALSE;
    std::string FactoryArch;
    std::string FactoryOs;
    bool LanguageIndependent = false;
    std::string LocaleId;
    std::string CabOutputDir;
    std::string PrepDir;
    CLogger Log;

private:
    bool SetFactoryPrep(const char* value, std::string& refusal);
    bool SetPrepDir(const char* value, std::string& refusal);
    // Maps the script's result; true when the run goes on as a success.
    bool JudgeResult(DWORD& result, CCleanUp* cleanup);
    DWORD FailForUnkeptEntries(DWORD error, CCleanUp* cleanup);
    // Withdraws the product's earlier deletion entries of what this run wrote into since runStart;
    // before the merge, when the machine-wide list holds earlier runs' entries only.
    void KeepWhatThisRunWroteInto(const FILETIME& runStart);
    void ReleaseNewSharedPackages();
    // A successful installation keeps the engine for its product: a copy in the installer folder
    // and the product's count in the shared modules. True when the product now holds the engine.
    bool KeepEngineForProduct(CVnSelfInstall& self);
    // A successful uninstallation run from the installer folder gives the product's count back; the
    // last one removes the engine after the restart.
    void ReleaseEngineForProduct(CVnSelfInstall& self, CCleanUp* cleanup);
    void ScheduleSelfDeletion();
    bool m_logOpened = false;
    CRunSlots m_runSlot;
};

// The one settings object of the process.
CVnInstModule& VnModule();
