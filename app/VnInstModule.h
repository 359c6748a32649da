#pragma once
#include "app/Setup.h"
#include "inf/VnRefCount.h"
#include "log/Logger.h"

#include <windows.h>

#include <string>

enum VnRunMode : DWORD
{
    RUNMODE_INSTALL = 0x01,
    RUNMODE_UNINSTALL = 0x02,
    RUNMODE_CLEANUP = 0x04,
    RUNMODE_FACTORY_INSTALL = 0x08,
    RUNMODE_FACTORY_PREP = 0x10,
};

// Returned when a run succeeded and the machine must restart.
constexpr DWORD VNINST_SUCCESS_NEED_REBOOT = 1;

// The process-wide settings: filled from the command line, read by every component.
class CVnInstModule
{
public:
    CVnInstModule() = default;
    CVnInstModule(const CVnInstModule&) = delete;
    CVnInstModule& operator=(const CVnInstModule&) = delete;
    virtual ~CVnInstModule() = default;

    // Applies one parameter (the text after its '-' or '/'); false only for a rejected value.
    bool SetParameter(const char* text);
    // Resolves the script argument into WorkFile.
    BOOL _DoesFileExist(const char* name);
    // Copies ModulePath into a caller buffer of the given size.
    bool GetModulePath(char* buffer, size_t size);
    // The module's own log ("Common"), opened on first need.
    const CLogger& GetLog();
    // Creates the setup driver for the parsed run mode and factory settings.
    void CreateSetup();
    // Runs the script of an install, uninstall or factory run; returns the exit code.
    DWORD Run();
    // The run's private cleanup file; path holds a fallback folder on entry.
    DWORD _GetTempIniFile(std::string& path);
    // The script path held by the setup driver; 575 when there is no driver.
    DWORD GetWorkFile(char* buffer, size_t size);

    std::string AppId;
    CVnPtr<CSetup> Setup;
    std::string WorkFile;
    DWORD RunMode = 0;
    bool RestartRequested = false;
    DWORD RestartDelayMs = 2000;
    BOOL DeleteSetupFiles = TRUE;
    BOOL SelfCopyInstaller = TRUE;
    BOOL ProductRefCountIncrement = TRUE;
    BOOL LowPriority = FALSE;
    BOOL NoMessageLoop = FALSE;
    BOOL InstallMyself = FALSE;
    BOOL VerifySignatures = TRUE;
    std::string FactoryArch;
    std::string FactoryOs;
    bool LanguageIndependent = false;
    std::string LocaleId;
    std::string CabOutputDir;
    std::string PrepDir;
    std::string ModulePath;
    bool LongPath = false;
    CLogger Log;

private:
    bool SetFactoryPrep(const char* value);
    bool SetPrepDir(const char* value);
    DWORD JudgeResult(DWORD result, CCleanUp* cleanup);
    void ScheduleSelfDeletion();
    bool m_logOpened = false;
};

// The one settings object of the process.
CVnInstModule& VnModule();
