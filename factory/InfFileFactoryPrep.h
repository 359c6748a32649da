#pragma once
#include "factory/AddRegFlags.h"
#include "factory/DestinationIdCache.h"
#include "factory/FactoryTarget.h"
#include "inf/InfFile.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// The script object of a factory preparation. It installs nothing on the running machine: it runs the
// script against a target platform, copies the files an installation there would produce into its
// output folder under the preparation folder, and writes "AddReg" data into the registry cache.
// What each command does here is its row's factory-preparation policy: the commands that would change the
// preparing machine (services, executables, DLL registration, registry links and deletions, version and
// folder copies) do nothing; "rencopy" and "setup" have handlers of their own.
class CInfFileFactoryPrep : public CInfFile
{
public:
    CInfFileFactoryPrep();

    // The target and folders of the run; sub-INF objects receive their parent's. Given before the
    // script is opened, the private copy lies under the cabinet output folder.
    void Configure(const VnFactoryPrepSettings& settings);
    VnFactoryPrepSettings Settings() const { return {m_target, m_tempBase, m_prepDir}; }
    // The OS output folder when language independent, else the locale output folder.
    const std::string& OutputFolder() const;

    BOOL CreateInfFile(const char* path, DWORD installType, const char* appId, BOOL copyToTemp,
                       CCleanUp* cleanup, DWORD progressStart, DWORD progressEnd, BOOL isSubInf, BYTE ldFlag,
                       VnProgressCallback progressCallback, VnRebootCallback rebootCallback,
                       CInfFile** inf) override;
    std::string GetLocaleId() override;
    DWORD _RenCopy(const char* section, DWORD installType) override;
    DWORD PreInstall() override;
    DWORD _PostInstall() override;
    DWORD _GetSectionName(char* buffer, size_t size, DWORD installType) override;
    DWORD GetOsSectionSuffix(const char* base, char* suffix, size_t size) override;
    DWORD ExpandEnvironmentStrings(const char* text, char* buffer, DWORD size) override;
    BOOL GetCommonFilesFolder(std::string& folder, BOOL create) override;
    BOOL GetCommonAppDataFolder(std::string& folder, BOOL create) override;
    DWORD GetProgramFilesFolder(std::string& folder) override;
    DWORD ExtractCabFile(const char* cabinet, const CHeldFile& held, const char* folder) override;
    void OnVariableNotAssigned(const char* variable, const char* subkey, const char* name) override;
    LONG ReadRegistryValue(HKEY root, const char* subkey, const char* name, DWORD* type, BYTE* data,
                           DWORD* size, BOOL scrambled, REGSAM extraAccess) override;
    void ReportProgress(DWORD percent) override;
    void RecordCopiedFile(const char* fileName, const char* sourceFolder) override;
    DWORD Run(DWORD installType) override;

    BOOL SetDirectoryId(DWORD id, const char* folder) override;
    DWORD _RunInfSetup(const char* section, DWORD installType) override;

    // The "setup" command's own interpretation of "CopyFiles" and "AddReg".
    virtual DWORD CopyFilesCommand(INFCONTEXT* line, const char* value);
    virtual DWORD AddRegCommand(INFCONTEXT* line);
    virtual DWORD CopyIndividualFileCommand(const char* text);
    virtual DWORD CopyFileFromSectionCommand(const char* section);
    virtual DWORD AddRegEntriesFromSectionCommand(const char* section);
    virtual DWORD AddRegEntryToCache(const char* root, const char* subkey, const char* name,
                                     const char* flags, const char* value, INFCONTEXT* line);
    // Copies <working folder>\source (or \destinationFile when source is empty) to folder\destinationFile.
    virtual DWORD CopyFileToFolder(const char* destinationFile, const char* sourceFile, const char* folder);

protected:
    ~CInfFileFactoryPrep() override;
    VnSubInfCreator _SubInfCreator() const override;
    bool _PreInstallFailureStopsRun() const override { return true; }
    VnScriptMode _ScriptModeOf(DWORD) const override { return VnScriptMode::FactoryPreparation; }
    VnCommandHandler _OwnHandler(VnCommand command) const override;

    DWORD _ReadAppId();
    DWORD _ForEachField(INFCONTEXT* line, const char* section,
                        DWORD (CInfFileFactoryPrep::*command)(const char*));
    DWORD _DoConfinedRenameCopy(const char* fileName, const char* destination, ULONG_PTR installType,
                                INFCONTEXT* line);
    // A path under a folder SetupAPI substituted for a standard directory ID, moved to the target's
    // folder for that ID (the longest match wins); other paths as they are.
    std::string _MapMachineFolder(const std::string& path) const;
    // True when path lies inside the output folder once made full ("..", "." and "/" resolved).
    bool _IsInsideOutputFolder(const std::string& path) const;
    bool _BuildData(const VnAddRegFlags& flags, const char* value, INFCONTEXT* line,
                    const std::vector<std::string>& existing, std::vector<BYTE>& data);
    bool _ReadFieldsFrom(INFCONTEXT* line, DWORD first, std::vector<std::string>& fields);
    DWORD ReadCachedMultiString(const char* root, const char* subkey, const char* name,
                                std::vector<std::string>& strings);

    VnFactoryTarget m_target;
    std::string m_osOutputFolder;
    std::string m_localeOutputFolder;
    std::string m_prepDir;
    std::unique_ptr<DestinationIDCache> m_destinations;
    PVOID m_factoryQueueContext = nullptr;
};
