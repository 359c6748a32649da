#include "app/VnInstModule.h"

#include "app/SelfInstall.h"
#include "cleanup/CleanUp.h"
#include "inf/InfFile.h"
#include "inf/SharedPackages.h"
#include "platform/DirectoryTree.h"
#include "platform/FilePrimitives.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"
#include "platform/TextConvert.h"

#include <objbase.h>
#include <shlobj.h>

namespace {

// ERROR_APP_INIT_FAILURE: asked for the script path before the setup driver exists.
constexpr DWORD kNoSetupDriver = 575;

// "{GUID}.ini" of a new GUID, or "cleanup.ini" when COM or the GUID cannot be had.
std::string PrivateCleanupFileName(const CLogger& log)
{
    HRESULT hr = CoInitialize(nullptr);
    if (hr != S_OK && hr != S_FALSE) {
        log.Error("..CoInitialize() failed in CVnInstModule::_GetTempIniFile(). Error: 0x%x",
                  static_cast<unsigned>(hr));
        return "cleanup.ini";
    }
    std::string name = "cleanup.ini";
    GUID guid;
    wchar_t wide[64];
    if (SUCCEEDED(CoCreateGuid(&guid)) && StringFromGUID2(guid, wide, 64) > 0) {
        if (std::optional<std::string> text = VnTryFromWide(wide, CP_THREAD_ACP))
            name = *text + ".ini";
    }
    CoUninitialize();
    return name;
}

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
    return Setup ? Setup->GetWorkFile(buffer, size) : kNoSetupDriver;
}

DWORD CVnInstModule::_GetTempIniFile(std::string& path)
{
    const CLogger& log = GetLog();
    char temp[520];
    DWORD length = GetTempPathA(sizeof(temp), temp);
    if (length > 0 && length < sizeof(temp)) {
        log.Detail("..Successfully got temporary file path: %s", temp);
        path = temp;
    } else {
        log.Error("..Could not get temp path. Error: %u, use the passed in path",
                  static_cast<unsigned>(GetLastError()));
    }
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    if (!VnPath::IsDirectory(path)) {
        log.Warning("..The folder %s does not exist. Creating it", path.c_str());
        // Never in place of a file: one that stands there is not the engine's to delete.
        if (const DWORD error = CreateDirectoryTreeA(path)) {
            log.Error("..Could not create the temporary folder %s. Error: %lu", path.c_str(), error);
            return error;
        }
    } else {
        log.Detail("..Successfully verified that folder %s exists", path.c_str());
    }
    path = VnPath::Join(path, PrivateCleanupFileName(log));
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
        cleanup->AddEntry(AppId.c_str(), self.InstallerFolder().c_str(), "1");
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

DWORD CVnInstModule::Run()
{
    const CLogger& log = GetLog();
    log.Detail("In Run()");
    char modulePath[520];
    if (!GetModulePath(modulePath, sizeof(modulePath)))
        return VNINF_FAILURE;

    log.Detail("..Current module name: %s", std::string(VnPath::FileName(modulePath)).c_str());
    std::string cleanupFile = std::string(VnPath::Parent(modulePath)) + "\\";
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
    } else if (tempFolder != ERROR_SUCCESS || !CreateCleanUp(cleanupFile.c_str(), cleanup.Put())) {
        // Without a list nothing the script records could be carried out: run nothing.
        log.Error("..Unable to create the cleanup list %s. Nothing will be installed", cleanupFile.c_str());
        return VNINF_FAILURE;
    }

    log.Detail("..Running the setup");
    DWORD result = Setup->Run(cleanup.Get());
    log.SetAppId(AppId.empty() ? nullptr : AppId.c_str());
    log.Detail("..Setup returns %d", static_cast<int>(result));
    const bool succeeded = JudgeResult(result, cleanup.Get());

    CVnSelfInstall self(log, ModulePath);
    bool engineKept = false;
    if (succeeded && (RunMode & RUNMODE_INSTALL))
        engineKept = KeepEngineForProduct(self);
    else if (succeeded && (RunMode & RUNMODE_UNINSTALL))
        ReleaseEngineForProduct(self, cleanup.Get());
    if ((RunMode & RUNMODE_INSTALL) && !self.IsRunningFromInstallerFolder() &&
        result != VNINF_NOT_ADMINISTRATOR && DeleteSetupFiles)
        ScheduleSelfDeletion();
    cleanup->CopyCleanupToInstaller();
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

    log.Detail("Run() returns %d", static_cast<int>(result));
    return result;
}
