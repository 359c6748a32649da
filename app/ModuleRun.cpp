#include "app/VnInstModule.h"

#include "app/SelfInstall.h"
#include "cleanup/CleanUp.h"
#include "inf/InfFile.h"
#include "inf/SharedPackages.h"
#include "log/ExitCodes.h"
#include "platform/FilePrimitives.h"
#include "platform/InstallerFolder.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/SecureRandom.h"

namespace {

// Whatever a script's run ends with is a row of the table deployment people read.
static_assert(IsVnExitCode(VNINF_SUCCESS) && IsVnExitCode(VNINST_SUCCESS_NEED_REBOOT) &&
              IsVnExitCode(VNINF_FAILURE) && IsVnExitCode(VNINF_REGISTRATION_FAILED) &&
              IsVnExitCode(VNINF_NEWER_INSTALLED) && IsVnExitCode(VNINF_NOT_ADMINISTRATOR) &&
              IsVnExitCode(VNINF_CRITICAL_FAILURE) && IsVnExitCode(ERROR_INVALID_PARAMETER) &&
              IsVnExitCode(ERROR_ACCESS_DENIED) && IsVnExitCode(ERROR_NOT_ENOUGH_MEMORY) &&
              IsVnExitCode(ERROR_INTERNAL_ERROR) && IsVnExitCode(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));

} // namespace

void CVnInstModule::CreateSetup()
{
    GetLog();
    Setup = CVnPtr<CSetup>(new CSetup());
    Setup->SetRunMode(RunMode);
    Setup->SetFactorySettings(FactoryArch, FactoryOs, LanguageIndependent, LocaleId, CabOutputDir, PrepDir);
}

DWORD CVnInstModule::GetWorkFile(char* buffer, size_t size)
{
    return Setup ? Setup->GetWorkFile(buffer, size) : kVnNoWorkFile;
}

// The run's private list lies in the installer folder under a name nobody can predict: the list
// decides what is deleted and run as SYSTEM after the restart, and only administrators may write
// there, where a user's temporary folder is open to unelevated code of the same user.
DWORD CVnInstModule::_GetTempIniFile(std::string& path)
{
    const CLogger& log = GetLog();
    std::string folder, name;
    if (const DWORD error = CreateInstallerFolder(folder)) {
        log.Error("..Could not create the installer folder %s for the cleanup list. Error: %lu",
                  folder.c_str(), error);
        return error;
    }
    if (!VnRandomGuidText(name)) {
        const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
        log.Error("..Could not make a name for the cleanup list. Error: %lu", error);
        return error;
    }
    path = VnPath::Join(folder, name + ".ini");
    return ERROR_SUCCESS;
}

bool CVnInstModule::JudgeResult(DWORD& result, CCleanUp* cleanup)
{
    const CLogger& log = GetLog();
    bool installing = RunMode & RUNMODE_INSTALL;
    if (result == VNINF_SUCCESS) {
        log.Detail("..Setup completed successfully");
    } else if (result == VNINF_REBOOT_REQUIRED) {
        // An error line so that it is written without full logging too.
        log.Error("..Setup completed successfully with reboot required");
    } else if (result == VNINF_REGISTRATION_FAILED && !installing) {
        log.Warning("..Uninstallation failed to unregister the server, but let's continue anyway");
    } else {
        if (installing) {
            log.Error(
                "..There was some error in installation. Cleaning up all entries previously created under "
                "appid %s",
                AppId.c_str());
            cleanup->DeleteAllEntries(AppId.c_str());
        }
        return false;
    }
    if ((RunMode & RUNMODE_UNINSTALL) && result == VNINF_SUCCESS)
        result = VNINST_SUCCESS_NEED_REBOOT;
    return true;
}

bool CVnInstModule::KeepEngineForProduct(CVnSelfInstall& self)
{
    const CLogger& log = GetLog();
    if (self.IsRunningFromInstallerFolder()) {
        if (!ProductRefCountIncrement) {
            log.Detail("We will Not Register Our Self as we were asked not to");
            return false;
        }
        return self.RegisterSelf(AppId.c_str()) == ERROR_SUCCESS;
    }
    if (!SelfCopyInstaller) {
        log.Detail("We will Not Self Copy Ourself as we were asked not to");
        return false;
    }
    std::string copy;
    if (self.InstallToLegacyPath(copy) != 0) {
        log.Error("..Unable to copy installer to destination folder");
        return false;
    }
    if (!ProductRefCountIncrement) {
        log.Detail("We will Not Register Our Self as we were asked not to");
        return false;
    }
    log.Detail("..Registering %s with appid %s in shared modules", copy.c_str(), AppId.c_str());
    return RegisterSharedModule(copy.c_str(), AppId.c_str()) == ERROR_SUCCESS;
}

void CVnInstModule::ReleaseEngineForProduct(CVnSelfInstall& self, CCleanUp* cleanup)
{
    const CLogger& log = GetLog();
    if (!self.IsRunningFromInstallerFolder())
        return;
    BOOL nothingLeft = FALSE;
    self.UnregisterSelf(AppId.c_str(), &nothingLeft);
    if (!nothingLeft) {
        log.Warning("..The shared module count for us was not empty. We will not be uninstalling ourself");
        return;
    }
    log.Detail(
        "..Shared module count is empty for us. We are not being shared by anyone. Setting up for deletion");
    if (self.InstallerFolder().empty()) {
        log.Warning("..Could not get installer base path. Cannot delete ourself.");
    } else {
        const std::string commonFiles(VnPath::Parent(VnPath::Parent(self.InstallerFolder())));
        log.Detail("..Successfully got installer base path: %s", commonFiles.c_str());
        cleanup->Record(AppId.c_str(), self.InstallerFolder().c_str(), VnCleanupEntry::DeleteWithParent());
    }
    self.DeleteInstallSettings();
}

void CVnInstModule::ScheduleSelfDeletion()
{
    const CLogger& log = GetLog();
    log.Detail("..Installation is almost over. We need to delete ourself.");
    if (!MoveFileOnRestart(ModulePath.c_str(), nullptr, TRUE))
        log.Error("Failed to delete self from %s", ModulePath.c_str());
}

// A failed installation is not recorded as a user of the shared packages it registered with.
void CVnInstModule::ReleaseNewSharedPackages()
{
    const CLogger& log = GetLog();
    for (const std::string& package : Setup->NewSharedPackages()) {
        BOOL last = FALSE;
        if (const DWORD error = UnregisterSharedPackage(package.c_str(), AppId.c_str(), &last))
            log.Error("..Unable to unregister shared package %s with AppID %s. Error: %lu", package.c_str(),
                      AppId.c_str(), error);
        else
            log.Detail("..Unregistered shared package %s with AppID %s", package.c_str(), AppId.c_str());
    }
}

// The run's entries did not reach the machine-wide list (a full disk, a list no one may write, one
// another process held open too long). An installation fails, withdraws what it recorded and deletes
// its working folder, as any failed one does; an uninstallation has
// done its work and its entries wait in its own list, which the next run merges.
DWORD CVnInstModule::FailForUnkeptEntries(DWORD error, CCleanUp* cleanup)
{
    const CLogger& log = GetLog();
    if (RunMode & RUNMODE_INSTALL) {
        log.Error("..The cleanup entries of this installation could not be kept in the machine-wide list. "
                  "Error: %lu. The installation fails",
                  error);
        cleanup->DeleteAllEntries(AppId.c_str());
        ReleaseNewSharedPackages();
        // Its deletion at the restart was one of the withdrawn entries.
        if (!Setup->WorkingFolder().empty())
            VnDeleteWorkingFolder(log, Setup->WorkingFolder());
    } else if (cleanup->Commit() == ERROR_SUCCESS && VnPath::IsFile(cleanup->WorkFile())) {
        log.Error("..The cleanup entries of this uninstallation could not be kept in the machine-wide list. "
                  "Error: %lu. They stay in %s for the next run",
                  error, cleanup->WorkFile().c_str());
    } else {
        log.Error("..The cleanup entries of this uninstallation could not be written anywhere. Error: %lu. "
                  "Run the uninstallation again once the disk has room",
                  error);
    }
    return error;
}

// An uninstallation of the product before this run recorded its data for deletion at the restart;
// what this run (or a program it ran) wrote there must survive it, as must what it installed. Only
// since the run had its product to itself: what an earlier run of it made (its working folder, say)
// is no part of this one.
void CVnInstModule::KeepWhatThisRunWroteInto(const FILETIME& runStart)
{
    CVnPtr<CCleanUp> machineWide;
    if (AppId.empty() || !CreateCleanUp(nullptr, machineWide.Put()))
        return;
    if (const DWORD error = machineWide->WithdrawDeletionsChangedSince(AppId.c_str(), runStart))
        GetLog().Error("..Could not withdraw the earlier deletions of what this run wrote into. Error: %lu",
                       error);
}

DWORD CVnInstModule::Run()
{
    const CLogger& log = GetLog();
    log.Detail("In Run()");
    char modulePath[520];
    if (!GetModulePath(modulePath, sizeof(modulePath)))
        return VNINF_FAILURE;

    log.Detail("..Current module name: %s", std::string(VnPath::FileName(modulePath)).c_str());
    // Before anything goes into the installer folder, which a cleanup run may be deleting.
    if (!(RunMode & RUNMODE_FACTORY_PREP))
        if (const DWORD error = EnterRun())
            return error;
    std::string cleanupFile;
    const DWORD tempFolder = _GetTempIniFile(cleanupFile);
    log.Detail("..Cleanup file path: %s", cleanupFile.c_str());

    if (!WorkFile.empty()) {
        log.Detail("..Setup work file path: %s", WorkFile.c_str());
        Setup->SetWorkFile(WorkFile.c_str());
    }
    if (!Setup->Validate()) {
        log.Error("There was something wrong with the installer parameters. Validation failed");
        return ERROR_INVALID_PARAMETER;
    }

    CVnPtr<CCleanUp> cleanup;
    if (RunMode & RUNMODE_FACTORY_PREP) {
        cleanup = CVnPtr<CCleanUp>(new CCleanUpNULL());
    } else if (tempFolder != ERROR_SUCCESS || !CreateCleanUp(cleanupFile.c_str(), cleanup.Put()) ||
               cleanup->MarkRunning() != ERROR_SUCCESS) {
        // Without a list nothing the script records could be carried out: run nothing.
        log.Error("..Unable to create the cleanup list %s. Nothing will be installed", cleanupFile.c_str());
        return VNINF_FAILURE;
    }

    log.Detail("..Running the setup");
    DWORD result = Setup->Run(cleanup.Get());
    log.SetAppId(AppId.empty() ? nullptr : AppId.c_str());
    log.Detail("..Setup returns %d", static_cast<int>(result));
    bool succeeded = JudgeResult(result, cleanup.Get());

    CVnSelfInstall self(log, ModulePath);
    if (succeeded && (RunMode & RUNMODE_UNINSTALL))
        ReleaseEngineForProduct(self, cleanup.Get());
    if ((RunMode & RUNMODE_INSTALL) && !self.IsRunningFromInstallerFolder() &&
        result != VNINF_NOT_ADMINISTRATOR && result != ERROR_INSTALL_ALREADY_RUNNING && DeleteSetupFiles)
        ScheduleSelfDeletion();
    if (succeeded && (RunMode & RUNMODE_INSTALL) && Setup->ProductRunStart())
        KeepWhatThisRunWroteInto(*Setup->ProductRunStart());
    if (const DWORD kept = cleanup->CopyCleanupToInstaller(); kept != ERROR_SUCCESS && succeeded) {
        result = FailForUnkeptEntries(kept, cleanup.Get());
        succeeded = false;
    }
    // The engine is kept for the product only once the product's entries are safe.
    bool engineKept = false;
    if (succeeded && (RunMode & RUNMODE_INSTALL))
        engineKept = KeepEngineForProduct(self);
    // An uninstallation before this run queued the product's files for deletion at the restart;
    // those this run installed again must survive it.
    if (succeeded && (RunMode & RUNMODE_INSTALL))
        cleanup->WithdrawDeletionsOf(Setup->InstalledItems());
    // An uninstallation of the last product before this run queued the installer folder for
    // deletion; the engine copy this product now holds must survive the restart.
    if (engineKept)
        cleanup->WithdrawItem(self.InstallerFolder().c_str());
    if (RunMode & RUNMODE_INSTALL)
        self.GrantPermissionToInstaller();
    cleanup->SetCleaupIfRequired();
    Setup->EndProductRun();

    log.Detail("Run() returns %d", static_cast<int>(result));
    return result;
}
