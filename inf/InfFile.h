#pragma once
#include "cleanup/CleanUp.h"
#include "inf/IInfFile.h"
#include "inf/TargetFolders.h"
#include "inf/RunJournal.h"
#include "inf/VnSetupAPI.h"
#include "inf/script/Commands.h"
#include "inf/ops/ServiceRecovery.h"
#include "log/Logger.h"
#include "platform/FolderWalk.h"
#include "platform/OsInfo.h"
#include "platform/VnRefCount.h"
#include "platform/VnWin32API.h"
#include "trust/HeldFile.h"

#include <windows.h>

#include <setupapi.h>

#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Install type flags, passed to creation, to Run and to every handler.
enum VnInstallType : DWORD
{
    VN_INSTALL = 0x1,
    VN_UNINSTALL = 0x2,
    VN_FACTORY_INSTALL = 0x8,
    VN_FACTORY_PREP = 0x10,
};

// The script's result code; it only rises in severity (SetResult).
enum VnInfResult : DWORD
{
    VNINF_SUCCESS = 0,
    VNINF_REBOOT_REQUIRED = 1,
    VNINF_FAILURE = 3,
    VNINF_REGISTRATION_FAILED = 14,
    VNINF_NEWER_INSTALLED = 15,
    VNINF_NOT_ADMINISTRATOR = 17,
    VNINF_CRITICAL_FAILURE = 99,
};

// Rank of a result code; -1 for a code that is never stored.
int RankInfResult(DWORD result);

using VnProgressCallback = void (*)(const char* appId, DWORD percent);
using VnRebootCallback = void (*)(const char* appId);

// What the main-section suffix is chosen by: PROCESSOR_ARCHITECTURE_* and the real OS version.
struct VnOsSectionFacts
{
    DWORD architecture = 0;
    DWORD major = 0;
    DWORD minor = 0;
};
// False when the OS details cannot be read.
using VnOsFactsSource = bool (*)(VnOsSectionFacts* facts);
bool ReadOsSectionFacts(VnOsSectionFacts* facts);
// The main-section suffixes to try for a system, best first; empty for a system without a row.
std::span<const char* const> SectionSuffixCandidates(const VnOsSectionFacts& facts);

// True when the system is 64-bit Windows (this 32-bit program then runs under WOW64).
using VnIs64BitWindows = bool (*)();

// Directory ID to folder: what a script object set, or redirected, or the target platform's.
using VnDirIdCache = std::map<DWORD, std::string>;

// True when the process token holds the built-in Administrators group.
using VnAdministratorCheck = bool (*)();
// Run calls it once the script's AppID is known, before the script acts; a code other than 0 ends the
// run with that code and nothing done.
using VnRunGate = std::function<DWORD(const std::string& appId)>;
bool IsProcessAdministrator();
// Deletes a working folder a run made (CInfFile::OwnedWorkingFolder), queueing what is in use, and
// the Temp folder above it once empty: also for a run that fails after its script object is gone.
// False, with a log line, when the folder could not be deleted.
bool VnDeleteWorkingFolder(const CLogger& log, const std::string& folder);

// The script's installer configuration ("installer_config" and "UserConfig" sections).
struct VnInfConfig
{
    bool shared = false;
    bool noAdminRequired = false;
    bool forceReboot = false;
    bool returnSuccessOnOldVersion = false;
    std::string versionToInstall;
    std::string installedVersion;
    bool ldFlag = false;
};

// Percentages reported to the progress handler.
struct VnInfProgress
{
    DWORD start = 0;
    DWORD end = 100;
    bool isSubInf = false;
    DWORD increment = 0;
    DWORD position = 0;
    DWORD subInfShare = 0;
    DWORD subInfCursor = 0;
};

// A text read from a script; null when the field is missing or empty.
using VnText = std::unique_ptr<char[]>;

struct VnAsyncJob;
class CVnHeldScript;
struct VnSubInfRequest;
enum class VnSubInfForm;
struct VnRegistryCommand;
struct VnSecurityFunctions;
struct VnSidGrant;
struct VnServiceParameters;
enum class VnParameterStatus;
class CInfFile;
// CopyFullFolder's swap of a new tree for an old one, and where an entry of it lies.
struct VnFolderSwap;
struct VnSwapPlace;
struct VnHeldFolder;

// Creates a child script for a sub-INF request: one reference in *inf, or FALSE. Empty: the
// engine's CreateInfFile.
using VnSubInfCreator = std::function<BOOL(const VnSubInfRequest& request, CInfFile** inf)>;

// The handler of a main-section command.
using VnCommandHandler = DWORD (CInfFile::*)(const char* section, DWORD installType);

// One main-section command: its row and its handler; a null handler is a command this engine does not
// carry out.
struct VnMainCommand
{
    const VnCommandInfo* row;
    VnCommandHandler handler;
};

// One running INF script: its open SetupAPI handle, its private working copy, its result code.
class CInfFile : public CVnRefCount, public IInfFile
{
public:
    // Per-line handler of _BrowseSection: (key, first value, context value, the line).
    using LineHandler = DWORD (CInfFile::*)(const char* key, const char* value, ULONG_PTR context,
                                            INFCONTEXT* line);

    CInfFile();

    virtual BOOL CreateInfFile(const char* path, DWORD installType, const char* appId, BOOL copyToTemp,
                               CCleanUp* cleanup, DWORD progressStart, DWORD progressEnd, BOOL isSubInf,
                               BYTE ldFlag, VnProgressCallback progressCallback,
                               VnRebootCallback rebootCallback, CInfFile** inf);
    virtual std::string GetAppId() const;
    virtual std::string GetLocaleId();
    virtual std::string GetWorkingFolder() const;
    // The working folder the object made for its run; empty for a script run in place.
    std::string OwnedWorkingFolder() const { return m_ownsWorkingFolder ? m_workingFolder : std::string(); }
    virtual DWORD _RenCopy(const char* section, DWORD installType);
    virtual DWORD _CreateServiceUpdated(const char* section, DWORD installType);
    virtual DWORD _ProcessInfsAsync(const char* section, DWORD installType);
    virtual DWORD _ProcessCopyFullFolder(const char* section, DWORD installType);
    virtual DWORD _RunInfAsync(std::span<VnAsyncJob* const> jobs, DWORD installType);
    virtual DWORD PreInstall();
    virtual DWORD _PostInstall();
    virtual DWORD _GetSectionName(char* buffer, size_t size, DWORD installType);
    virtual DWORD GetOsSectionSuffix(const char* base, char* suffix, size_t size);
    virtual DWORD FindSectionSuffix(const char* base, std::span<const char* const> candidates, char* suffix,
                                    size_t size);
    virtual DWORD ExpandEnvironmentStrings(const char* text, char* buffer, DWORD size);
    virtual BOOL GetCommonFilesFolder(std::string& folder, BOOL create);
    virtual BOOL GetCommonAppDataFolder(std::string& folder, BOOL create);
    virtual DWORD GetProgramFilesFolder(std::string& folder);
    virtual DWORD ExpandDirectoryIds(std::string& path);
    // Holds a cabinet from its signature check (when checks apply) until it is unpacked: 0; 2, 3 or
    // 14 when it cannot be opened or its final path be had; 5 refused. Logged.
    DWORD HoldCabinet(const char* cabinet, CHeldFile& held);
    // Unpacks the held cabinet into folder: 0, or the FDI error number.
    virtual DWORD ExtractCabFile(const char* cabinet, const CHeldFile& held, const char* folder);
    // variable is the script's variable; subkey and name the registry value it could not be read from.
    virtual void OnVariableNotAssigned(const char* variable, const char* subkey, const char* name);
    virtual DWORD _ReadVars(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);
    virtual LONG ReadRegistryValue(HKEY root, const char* subkey, const char* name, DWORD* type, BYTE* data,
                                   DWORD* size, BOOL scrambled, REGSAM extraAccess);
    virtual void ReportProgress(DWORD percent);
    // A file a factory preparation copied from sourceFolder into its layout.
    virtual void RecordCopiedFile(const char*, const char*) {}
    virtual DWORD Run(DWORD installType);
    void SetRunGate(VnRunGate gate) { m_runGate = std::move(gate); }

    BOOL SetDirectoryId(DWORD id, const char* folder) override;
    DWORD _ExtractCABS(const char* section, DWORD installType) override;
    DWORD _RunInfSetup(const char* section, DWORD installType) override;
    DWORD _VerCopy(const char* section, DWORD installType) override;
    DWORD _CreateService(const char* section, DWORD installType) override;
    DWORD _ProcessDLL(const char* section, DWORD installType) override;
    DWORD _ProcessEXE(const char* section, DWORD installType) override;
    DWORD _ProcessDelFolders(const char* section, DWORD installType) override;
    DWORD _ProcessInfs(const char* section, DWORD installType) override;
    DWORD _ProcessInfsUpdated(const char* section, DWORD installType) override;
    DWORD _ProcessUserConfiguration(const char* section, DWORD installType) override;
    DWORD _ProcessPermissions(const char* section, DWORD installType) override;
    DWORD _ProcessRegObfuscate(const char* section, DWORD installType) override;
    DWORD _ProcessRegLink(const char* section, DWORD installType) override;
    DWORD _ProcessDelRegLink(const char* section, DWORD installType) override;
    DWORD _ProcessDelReg64(const char* section, DWORD installType) override;
    DWORD _ProcessUpdateEnvVars(const char* section, DWORD installType) override;
    DWORD _ProcessUpdateDirIds(const char* section, DWORD installType) override;

    bool _ChecksCopies() override { return false; }
    void _OnQueueStart() override {}
    void _OnQueueEnd() override {}
    void _OnSubQueueStart(bool, DWORD) override {}
    void _OnSubQueueEnd() override {}
    void _OnFileOpDelayed(bool) override {}
    void _OnCopyStart() override {}
    UINT _OnNeedMedia(const char*) override { return 1; }

    // SetupAPI file-queue callback of "setup"; context is the object running the queue.
    static UINT CALLBACK _InstallCallback(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2);
    // Line handler of "OCXRegister": remembers the module for registration after its copy.
    DWORD _ReadActiveXComponent(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);

    // Progress DLL, progress and reboot events; shared packages.
    DWORD _ReadProgressDLLInfo(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);
    void FireRebootEvent(DWORD installType);
    DWORD _SharedPackInfo(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);

    // Installer configuration, variables and directory IDs.
    DWORD _ReadInstallerConfiguration(const char* key, const char* value, ULONG_PTR context,
                                      INFCONTEXT* line);
    VnText ReadBuildVersion(INFCONTEXT* line, BOOL is64);
    DWORD _ReadVarsImplement(const char* key, const char* definition, ULONG_PTR context, INFCONTEXT* line,
                             BOOL is64);
    // Line handler of "env-var64": registry variables from the 64-bit view.
    DWORD _ReadVars64(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);
    DWORD _ReadDirIDs(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);
    DWORD _SetInternalDirIDs();
    // Without a buffer *size receives the size to pass with one; a buffer too small is refused.
    DWORD _ReplaceVars(const char* text, char* buffer, DWORD* size);

    BOOL _Init(const char* path, DWORD installType, const char* appId, BOOL copyToTemp, CCleanUp* cleanup,
               DWORD progressStart, DWORD progressEnd, BOOL isSubInf, BYTE ldFlag,
               VnProgressCallback progressCallback, VnRebootCallback rebootCallback);
    void Close();
    // Why _Init failed: ERROR_ACCESS_DENIED for a script that may not be read where it lies.
    DWORD InitError() const { return m_initError; }
    void SetResult(DWORD result);
    DWORD GetResult() const { return m_result; }
    // The files this script's "setup" and "vercopy" lines installed.
    const std::vector<std::string>& CopiedFiles() const { return m_copiedFiles; }
    // All this run put in place: the copied files, what "rencopy" and "CopyFullFolder" placed and
    // what its children installed. A reinstallation withdraws their deletions queued for the restart.
    std::vector<std::string> InstalledItems() const;
    // The shared packages this run registered its AppID with that it did not hold before.
    const std::vector<std::string>& NewSharedPackages() const { return m_newSharedPackages; }
    LONG GetFailedLine() const { return m_failedLine; }
    const std::string& GetFailedSection() const { return m_failedSection; }
    // Waits for the children of "runinfasync" and folds their results into this script's.
    void WaitForAsyncInfs();

    // The main-section commands in the order they are matched.
    static std::span<const VnMainCommand> MainCommands();

protected:
    ~CInfFile() override;

    DWORD _BrowseSection(const char* section, LineHandler handler, ULONG_PTR context);
    // How the children of "runinf", "runinf2" and "runinfasync" are created.
    virtual VnSubInfCreator _SubInfCreator() const { return {}; }
    // True when a failed PreInstall ends Run before the script's commands.
    virtual bool _PreInstallFailureStopsRun() const { return false; }
    // The mode whose policy each command's row gives for this object's lines.
    virtual VnScriptMode _ScriptModeOf(DWORD installType) const;
    // This object's own handler of a command whose row names one for its mode; null when it has none.
    virtual VnCommandHandler _OwnHandler(VnCommand) const { return nullptr; }
    // Reads "LD" of the installer configuration unless the flag is already set.
    void _ScanLdFlag();
    // "permissions": one entry of the section, and the parameter lines of an account entry.
    DWORD _GrantPermissions(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);
    DWORD _GrantEntry(const char* path, const char* value, INFCONTEXT* line);
    DWORD _ReadPermissionParameters(const char* path, INFCONTEXT* line, VnSidGrant& grant);
    VnParameterStatus _TakePermissionParameter(const char* key, INFCONTEXT* line, VnSidGrant& grant);
    void _SkipPermissionParameters(INFCONTEXT* line);
    DWORD _ExecuteMain(const char* key, const char* command, ULONG_PTR context, INFCONTEXT* line);
    // Carries out a main-section line's command as its row says for this object's mode; false for a
    // command it does not carry out.
    bool _RunCommand(const VnMainCommand& entry, const char* section, DWORD installType, DWORD& result);
    VnText _GetStringField(DWORD index, INFCONTEXT* line);
    // One line of an "extractcab" section: the cabinet named by key, unpacked into the working folder.
    DWORD _ExtractCabFile(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);
    DWORD Install(DWORD installType);
    DWORD Uninstall();
    // Moves source onto destination (an empty destination deletes source), falling back to the
    // restart queue; registers or unregisters the module when registerModule is set.
    DWORD _MoveFileEx(const char* source, const char* destination, BOOL registerModule);
    DWORD _InstallOcx(const char* path, BOOL registerModule, BOOL onRestart);
    // Queues content for target after what an earlier run queued for target at the restart (result 1,
    // or 3 when it cannot); false when nothing was queued for target.
    bool _OutlastQueuedRestartWork(const std::string& content, const std::string& target);

    // "vercopy": one folder per file version under <base>\<stem>.
    DWORD _DoVersionCopy(const char* fileName, const char* base, ULONG_PTR installType, INFCONTEXT* line);
    DWORD _InstallVersionedFile(const char* fileName, const char* base);
    DWORD _UninstallVersionedFile(const char* fileName, const char* base);
    void _ReplaceSameVersionFile(const std::string& source, const std::string& installed,
                                 const std::string& version);
    DWORD _PlaceNewVersion(const std::string& source, const char* base, const std::string& stem,
                           const std::string& version, const char* fileName);
    BOOL _GetFileVersionAsString(const char* path, std::string& version);
    BOOL _GetLatestVersionDirectory(const char* stem, const char* base, std::string& latest);
    void _CopyIfGreaterVer(const std::string& candidate, std::string& current);
    void _GetVersionWeights(const char* versionA, int* weightA, const char* versionB, int* weightB);
    DWORD _CreateVerDirAndMoveFile(const char* source, const char* base, const char* stem,
                                   const char* version, const char* fileName);
    bool _MadeNewFileFolder(const char* base, const std::string& stem, const std::string& version,
                            const char* fileName);
    bool _MadeFolder(const std::string& folder);
    bool _MakeFolderLevel(const std::string& level);
    DWORD _MakeVersionFolderPath(const std::string& folder, const char* source);
    // "rencopy", "CopyFullFolder" and "delfolders".
    DWORD _DoRenameCopy(const char* fileName, const char* destination, ULONG_PTR installType,
                        INFCONTEXT* line);
    DWORD _RenameMoveFileEx(const char* sourceFolder, const char* destination, const char* fileName,
                            DWORD installType);
    bool _RemoveRenCopyTarget(const std::string& source, const std::string& target, const std::string& folder,
                              const char* fileName);
    void _ReplaceRenCopyTargetAtRestart(const std::string& source, const std::string& target,
                                        const char* aside);
    void _CopyRenCopyTarget(const std::string& source, const std::string& target, const char* fileName,
                            const char* sourceFolder, DWORD installType);
    DWORD _DoFullFolderCopy(const char* folderName, const char* parentId, ULONG_PTR installType,
                            INFCONTEXT* line);
    DWORD _ResolveCopyFullFolderParent(const char* parentId, std::string& parent);
    // The folder the script set for a directory ID (its written directory-ID cache).
    virtual BOOL _FindDirectoryId(DWORD id, std::string& folder);
    DWORD _ReserveFullFolderWork(const std::string& target, std::string& work);
    DWORD _CreateFullFolderLevel(const std::string& path);
    DWORD _PutFullFolderInPlace(const std::string& fresh, const std::string& target,
                                const std::string& aside);
    DWORD _PlaceSwapEntry(VnFolderSwap& swap, const VnSwapPlace& old, const std::string& fresh,
                          const std::string& aside);
    DWORD _MergeSwapLevel(VnFolderSwap& swap, const VnSwapPlace& old, const std::string& fresh,
                          const std::string& aside, bool& setAside);
    DWORD _PlaceSwapFolderEntries(VnFolderSwap& swap, size_t level, const std::string& fresh,
                                  const std::string& aside);
    DWORD _MoveSwapEntry(VnFolderSwap& swap, const VnSwapPlace& from, const VnSwapPlace& to);
    DWORD _RenameSwapEntry(const VnFolderSwap& swap, const VnSwapPlace& from, const VnSwapPlace& to);
    DWORD _TakeBackStrayRename(const VnFolderSwap& swap, const VnHeldFolder& level, HANDLE item,
                               const VnSwapPlace& from, const VnSwapPlace& to);
    void _UndoFolderSwap(const VnFolderSwap& swap);
    void _FinishFolderSwap(const VnFolderSwap& swap);
    DWORD _MoveOrCopyFolder(const std::string& source, const std::string& target);
    DWORD _DoFolderCopy(const std::string& source, const std::string& destination);
    DWORD _CopyFolderEntries(const std::string& source, const std::string& destination);
    DWORD _CopySubfolder(const std::string& source, const std::string& destination);
    DWORD _MoveOrCopyFile(const std::string& source, const std::string& destination);
    DWORD _DoDelFolder(const char* folder, const char* withParents, ULONG_PTR installType, INFCONTEXT* line);
    // "runinf" and "runinf2" lines.
    DWORD _RunInf(const char* key, const char* value, ULONG_PTR installType, INFCONTEXT* line);
    DWORD _RunInfUpdated(const char* key, const char* value, ULONG_PTR installType, INFCONTEXT* line);
    // "regobfuscate", "reglink", "delreglink" and "delreg64": the section walk they share, and their lines.
    DWORD _WalkRegistrySection(const VnRegistryCommand& command, const char* section, DWORD installType);
    DWORD _DoRegObfuscate(const char* key, const char* root, ULONG_PTR installType, INFCONTEXT* line);
    DWORD _DoRegLink(const char* key, const char* root, ULONG_PTR installType, INFCONTEXT* line);
    DWORD _DoDelRegLink(const char* key, const char* root, ULONG_PTR installType, INFCONTEXT* line);
    DWORD _DoDelReg64(const char* key, const char* root, ULONG_PTR installType, INFCONTEXT* line);
    // One notification of the running file queue, answered as SetupAPI expects.
    UINT _OnQueueNotification(UINT notification, UINT_PTR param1, UINT_PTR param2);
    // "exe" and "dll" lines.
    DWORD _RunExecutable(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);
    // checked: the file the caller held for its signature check, released once the process runs.
    DWORD _CreateProcessAndWait(const char* path, const char* arguments, BOOL wait, DWORD* exitCode,
                                BOOL silent, CHeldFile* checked = nullptr);
    DWORD _CallCustomDLLFn(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);
    DWORD _RunExecutableOnRestart(const char* path, const char* arguments, const CHeldFile& checked);
    // "createservice" and "createservice2": the first line of a section registers or removes the
    // service, the later lines set its extra parameters.
    DWORD _RegisterServiceShortPath(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);
    DWORD _RegisterServiceLongPath(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line);
    DWORD _HandleRegisterService(const char* key, const char* value, DWORD installType, INFCONTEXT* line,
                                 BOOL longPath);
    DWORD _ParseServiceParameters(const char* serviceName, VnServiceParameters& parameters, INFCONTEXT* line);
    VnText _GetServiceField(DWORD index, INFCONTEXT* line);
    DWORD _ReadServiceText(INFCONTEXT* line, DWORD index, size_t limit, const char* what, std::string& text);
    DWORD _ReadServiceNumber(INFCONTEXT* line, DWORD index, DWORD fallback, const char* what);
    DWORD _OpenServiceDefinition(const char* key, const char* serviceName, INFCONTEXT* line, const char* step,
                                 VnServiceParameters& parameters, CServiceHandle& manager);
    DWORD _RegisterService(const char* key, const char* serviceName, INFCONTEXT* line, BOOL longPath);
    DWORD _FindServiceBinary(const char* key, std::string& path);
    std::string _ServiceBinaryPath(const std::string& found, BOOL longPath);
    DWORD _CreateOrChangeService(SC_HANDLE manager, const VnServiceParameters& parameters,
                                 const std::string& binaryPath);
    DWORD _RemoveService(const char* key, const char* serviceName, INFCONTEXT* line);
    void _StopService(SC_HANDLE service, const char* name);
    void _JournalServiceChange(SC_HANDLE service, const char* name);
    bool _ReadServiceConfig(SC_HANDLE service, VnServiceConfig& config);
    // What the run placed, created and reconfigured is recorded as it acts; a failed installation takes
    // it back, latest first.
    // The attributes the path had before (INVALID_FILE_ATTRIBUTES: none): the one look at it a placement
    // needs.
    DWORD _JournalPlacement(const std::string& path);
    // _JournalPlacement for a target of the running command's copies, which knows what it placed.
    DWORD _JournalCopyTarget(const std::string& path);
    // What every file-placing command does with its target before the file arrives: an existing file
    // (attributes, as looked up) that another account owns, others may write or that has a second name is
    // deleted through the handle it was judged by (the line fails when it cannot be), so that no copy
    // writes into it and no version comparison keeps it. INVALID_FILE_ATTRIBUTES when the target is
    // missing or gone now; otherwise its attributes.
    DWORD _ClearForeignTarget(const std::string& path, DWORD attributes);
    // _ClearForeignTarget after _JournalCopyTarget: a copy's target.
    DWORD _PrepareTarget(const std::string& path);
    void _JournalMissingFolders(const std::string& folder);
    void _TakeBackFailedRun();
    DWORD _TakeBack(const VnJournalEntry& entry);
    DWORD _OpenJournalService(const char* name, DWORD access, CServiceHandle& manager,
                              CServiceHandle& service);
    DWORD _DeleteCreatedService(const char* name);
    DWORD _RestoreServiceConfig(const char* name, const VnServiceConfig& earlier);
    DWORD _DeleteCreatedFile(const char* path);
    DWORD _RemoveCreatedFolder(const char* path);
    DWORD _PutBackKeptFile(const char* path, const std::string& kept);
    void _JournalAddReg(const char* section);
    void _JournalAddRegSection(const char* section);
    void _JournalAddRegLine(INFCONTEXT* line);
    void _JournalMissingKeys(HKEY root, const VnRegistryPlace& key);
    DWORD _DeleteCreatedValue(const VnRegistryPlace& key, const std::string& name);
    DWORD _DeleteCreatedKey(const VnRegistryPlace& key);
    DWORD _SetExtraServiceParameters(const char* key, INFCONTEXT* line);
    DWORD _SetServiceParameters(SC_HANDLE service, INFCONTEXT* line, const char* displayName,
                                const char* key);
    bool _ReadFailureActions(SC_HANDLE service, const char* displayName, VnRecoveryRecord& record);
    VnServiceLineFields _ReadRecoveryFields(INFCONTEXT* line, VnServiceLineKind kind,
                                            const char* displayName);
    DWORD _ChangeFailureActions(SC_HANDLE service, INFCONTEXT* line, const char* displayName,
                                VnServiceLineKind kind, VnRecoveryRecord& record);
    DWORD _WriteFailureActions(SC_HANDLE service, const char* displayName, const VnRecoveryRecord& record);
    DWORD _EnableShutdownPrivilege(CHandle& token, TOKEN_PRIVILEGES& previous);
    void _AppendServiceCommandLine(SC_HANDLE service, INFCONTEXT* line, const char* displayName);
    void _SetServiceDescription(SC_HANDLE service, INFCONTEXT* line, const char* displayName);
    bool _SetDescriptionFromDll(SC_HANDLE service, const char* dll, const char* stringId);

    CLogger m_log;
    std::unique_ptr<CVnSetupAPI> m_setupApi;
    std::vector<std::string> m_ocxList;
    std::vector<std::string> m_copiedFiles;
    // Installed items beyond m_copiedFiles, which other lines look up the copied files in.
    std::vector<std::string> m_placedItems;
    std::vector<std::string> m_newSharedPackages;
    CVnRunJournal m_journal;
    // Only while a "setup" section's queue or a rencopy section runs.
    CVnTargetFolders m_targetFolders;
    HINF m_hInf = nullptr;
    std::string m_infName;
    std::string m_setupSection;
    std::string m_appId;
    PVOID m_queueContext = nullptr;
    // Operation of the file queue's current sub-queue (FILEOP_COPY, FILEOP_RENAME, FILEOP_DELETE).
    UINT m_subQueueOperation = FILEOP_COPY;
    std::string m_tempBase;
    LONG m_failedLine = -1;
    std::string m_failedSection;
    // The program whose exit code failed the run, and that code: support needs the program's own code,
    // not the engine's result for the line.
    std::string m_failedProgram;
    DWORD m_failedExitCode = 0;
    std::string m_workingFolder;
    // Set only for the private temporary copy: a script opened in place lives in the product's folder.
    bool m_ownsWorkingFolder = false;
    DWORD m_initError = ERROR_SUCCESS;
    std::map<std::string, std::string> m_variables;
    VnDirIdCache m_writtenDirIds;
    VnDirIdCache m_substitutedDirIds;
    VnDirIdCache m_targetDirIds;
    DWORD m_result = VNINF_SUCCESS;
    CVnPtr<CCleanUp> m_cleanup;
    VnInfConfig m_config;
    DWORD m_installType = 0;
    HMODULE m_progressDll = nullptr;
    VnProgressCallback m_progressCallback = nullptr;
    VnRebootCallback m_rebootCallback = nullptr;
    VnInfProgress m_progress;
    // Every progress DLL the script named: a replaced one stays loaded while handlers may point into it.
    std::vector<CModule> m_progressModules;

    // Seams over what the platform answers; tests play other systems through them.
    VnOsFactsSource m_osFacts = ReadOsSectionFacts;
    VnAdministratorCheck m_isAdministrator = IsProcessAdministrator;
    // The security functions of "permissions"; null is advapi32 from the system folder.
    const VnSecurityFunctions* m_securityFunctions = nullptr;
    VnIs64BitWindows m_is64BitWindows = IsWow64;
    std::span<const VnMainCommand> m_mainCommands = MainCommands();
    // "CopyFullFolder" moves and the engine's waits; a test plays moves across volumes or ones that
    // fail, and a service that does not stop through them.
    BOOL(WINAPI* m_moveFileEx)(LPCSTR, LPCSTR, DWORD) = MoveFileExA;
    // Its renames through handles when the new tree takes the old one's place; a test plays a full
    // disk, or a user who swaps a folder of the old tree while it merges.
    DWORD (*m_renameThrough)(HANDLE item, HANDLE folder, const std::wstring& name) = VnRenameThrough;
    // The levels of its work folder, made with their access list; a test reads the list given.
    BOOL(WINAPI* m_createFolder)(LPCSTR, LPSECURITY_ATTRIBUTES) = CreateDirectoryA;
    VOID(WINAPI* m_sleep)(DWORD) = Sleep;
    // The service manager and the process token; a test plays a full Windows service manager.
    const CVnWin32API* m_win32 = &CVnWin32API::System();

    // "runinfasync": the children's threads and their records, and how long they are waited for.
    std::vector<CHandle> m_asyncThreads;
    std::vector<CVnPtr<VnAsyncJob>> m_asyncJobs;
    DWORD m_asyncWaitMs = 7200000;
    // The exclusion of other runs of the same product; empty for child scripts, which run under their
    // master's.
    VnRunGate m_runGate;
    // The scripts above this one (full paths, as given and as opened) and its depth below the master.
    std::vector<std::string> m_subInfLineage;
    DWORD m_subInfDepth = 0;

private:
    // The installed-version step of Run; true when Run stops with *result.
    bool _StopForInstalledVersion(DWORD installType, DWORD* result);
    int _CompareWithInstalledVersion();
    // Configuration, variables and directory IDs (PreInstall and its handlers).
    DWORD _ReadVariableSections();
    DWORD _ReadProgressSettings();
    DWORD _ConfigureAppId(const char* value);
    void _ConfigureShared(const char* value);
    void _ConfigureNoAdmin(const char* value);
    void _ConfigureForceReboot(const char* key, const char* value);
    void _ConfigureVersionToInstall(const char* value);
    void _ConfigureInstalledVersion(INFCONTEXT* line, BOOL is64);
    void _ReadRegistryVariable(const char* key, const char* definition, BOOL is64);
    void _SetDefaultEnvironmentVariable(const char* key, const char* definition);
    DWORD _ExpandInto(const std::string& replaced, char* buffer, DWORD* size);
    DWORD _CopyOut(const std::string& replaced, char* buffer, DWORD* size);
    DWORD _ReplaceVarsInto(const char* text, std::string& output);
    DWORD _SetInternalDirId(DWORD id, const std::string& folder, const char* what);
    const std::string* _FindCachedDirId(DWORD id) const;
    // Install and uninstall flows.
    DWORD _WalkMainSection(const char* section, DWORD context);
    void _WriteFailureLine(const char* prefix);
    std::string _FailureCause(DWORD result) const;
    void _RecordWorkingFolder();
    DWORD _WalkSharedPackages(DWORD context);
    bool _ReleaseSharedPackage();
    BOOL _OpenScript(const std::string& path);
    BOOL _CreateTempFolder(std::string& folder);
    // The working folder under the section of new working folders, committed; 0 or the error.
    DWORD _RecordNewWorkingFolder(const std::string& folder);
    // Withdraws it from there, once it is gone or recorded under the script's id.
    void _ForgetNewWorkingFolder(const std::string& folder);
    BOOL _GetTempBase(std::string& base);
    DWORD _CreateUniqueFolder(const std::string& base, std::string& folder);
    // The copy, read through the handle the script was judged by.
    BOOL _CopyScriptToTemp(const CVnHeldScript& script, const std::string& folder, std::string& copy);
    // Holds and judges the script; FALSE with m_initError set when it may not be read.
    BOOL _HoldScript(CVnHeldScript& script, const std::string& path);
    DWORD _CreateTempBase(const std::string& base);
    // Names the folder from the number and makes it, the Temp folder first when needed.
    DWORD _CreateFolderUnderMutex(const std::string& base, DWORD unique, std::string& folder);
    // The working folder and, once empty, the Temp folder above it.
    void _DeleteWorkingFolder();
    void _StoreAppId(const char* appId);
    bool _GetProgressDllPath(const char* value, std::string& path);
    // Where a module whose folder others can write is copied to be used (HoldGatedModule): the run's
    // private working folder; none for a script run in place.
    std::string _ModuleCopyFolder() const { return OwnedWorkingFolder(); }
    void _LoadProgressDll(const char* value);
    void _LoadProgressHandler(const char* name);
    void _LoadRebootHandler(const char* name);
    DWORD _UnregisterSharedPackage(const char* packageId);
    // File queue and module registration ("setup", "OCXRegister").
    DWORD _RegisterCopiedFiles();
    UINT _DefaultQueueAnswer(UINT notification, UINT_PTR param1, UINT_PTR param2);
    void _AdvanceFileProgress();
    // Each gives its own answer, or none for SetupAPI's default one.
    void _OnStartSubQueue(UINT operation, UINT_PTR fileCount);
    std::optional<UINT> _OnStartDeleteOrRename(const FILEPATHS_A* paths);
    std::optional<UINT> _OnStartCopy(const FILEPATHS_A* paths);
    void _MakeQueueTargetFolder(const std::string& target);
    std::optional<UINT> _OnNeedMediaNotification(const SOURCE_MEDIA_A* media);
    // True when the restart entry SetupAPI queued for target was refused and taken back out.
    bool _WithdrawUnsafeDelayedEntry(const char* target);
    std::optional<UINT> _OnFileOpDelayedNotification(const FILEPATHS_A* paths);
    std::vector<std::string>::iterator _FindOcxEntry(const std::string& path);
    DWORD _ScheduleRegistration(const std::string& path, bool isDll);
    DWORD _RegisterDll(const std::string& path, const std::string& longPath, BOOL registerModule);
    HRESULT _CallRegistrationExport(HMODULE module, const char* exportName, const std::string& path);
    DWORD _RegisterWithRegsvr32(const std::string& path, BOOL registerModule);
    DWORD _RegisterExe(const std::string& path, BOOL registerModule);
    // Nested scripts ("runinf", "runinf2", "runinfasync").
    DWORD _WalkSubInfs(const char* section, DWORD installType, const char* name, LineHandler handler);
    DWORD _RunSubInfLine(VnSubInfForm form, const char* name, const char* key, const char* value,
                         DWORD installType);
    VnSubInfRequest _MakeSubInfRequest(VnSubInfForm form, const char* key, const char* value,
                                       DWORD installType);
    std::vector<std::string> _SubInfLineage() const;
    DWORD _ReadAsyncJobs(const char* section, LONG count, DWORD installType,
                         std::vector<CVnPtr<VnAsyncJob>>& jobs);
    void _MergeAsyncResult(VnAsyncJob& job);
    // Creates and runs one child; *created is false when none was made. The result to fold in.
    // journal receives what a child that did not fail changed; a failed one took that back itself.
    static DWORD _RunSubInf(const CLogger& log, const VnSubInfRequest& request, bool* created,
                            std::vector<std::string>& installed, CVnRunJournal& journal);
    static DWORD WINAPI _AsyncInfThread(LPVOID job);
};

// File-level progress of the running queue, shared by every script object of the process.
extern unsigned g_fileProgress;
extern unsigned g_fileIncrement;

// Creates and initialises a script object: one reference in *inf, or FALSE.
BOOL CreateInfFile(const char* path, DWORD installType, const char* appId, BOOL copyToTemp, CCleanUp* cleanup,
                   DWORD progressStart, DWORD progressEnd, BOOL isSubInf, BYTE ldFlag,
                   VnProgressCallback progressCallback, VnRebootCallback rebootCallback, CInfFile** inf);
