#pragma once
// The main-section commands, one row each: each main-section line is "section = command", and the command
// is matched against the rows without regard to case. A row holds every windows-free fact about its
// command; the engine binds each command's handler (inf/ExecuteMain.cpp) and the factory preparation its
// own handlers, and the engine, the factory modes and vnlint read the rest from here. Windows-free.
#include <cstddef>
#include <span>
#include <string_view>

// In the order of the rows.
enum class VnCommand
{
    ExtractCab,
    Setup,
    VerCopy,
    RenCopy,
    CreateService,
    CreateService2,
    Dll,
    DelFolders,
    Exe,
    RunInf,
    RunInf2,
    RunInfAsync,
    UserConfig,
    Permissions,
    RegObfuscate,
    RegLink,
    DelRegLink,
    DelReg64,
    UpdateEnvVars,
    UpdateDirIds,
    CopyFullFolder,
};

// The modes a script runs in, each with its own script object.
enum class VnScriptMode
{
    Install,
    Uninstall,
    FactoryPreparation,
    FactoryInstallation,
};

// The facts' enumerations start at 1: a fact a row leaves out reads as 0, which the rows' check refuses.

// What a command does in one mode.
enum class VnModePolicy
{
    // The command's handler, which reads the install type itself.
    Run = 1,
    // Nothing: the line succeeds.
    Skip,
    // The mode's script object's own handler.
    OwnHandler,
};

struct VnModePolicies
{
    VnModePolicy install;
    VnModePolicy uninstall;
    VnModePolicy factoryPreparation;
    VnModePolicy factoryInstallation;
};

// Which fields of a command's section lines name files of the kit (the working folder) the command takes.
enum class VnKitFiles
{
    NoKitFile = 1,
    // Field 0: a file, relative to the working folder unless full.
    KeyFile,
    // Field 0: a folder of the working folder.
    KeyFolder,
    // The files the "CopyFiles" directives of the setup section name.
    CopyFilesSources,
};

// Which fields name the files a command places, by the names the engine records them under.
enum class VnPlacedFiles
{
    NothingPlaced = 1,
    // Field 0's file, into the folder field 1 names.
    KeyName,
    // Field 0's file, or the last level of field 1 when field 1 names the target file itself.
    KeyNameOrTargetFile,
    // The targets of the setup section's "CopyFiles" directives ("DelFiles" uninstalling).
    CopyFilesTargets,
    // A folder tree placed under field 1's directory ID: its files are not recorded by name.
    FolderTree,
};

// The family of vnlint checks a command's section gets.
enum class VnLintChecks
{
    CabinetLines = 1,
    VersionCopyLines,
    RenameCopyLines,
    FolderDeletionLines,
    FullFolderLines,
    SubScripts,
    Services,
    Programs,
    Permissions,
    ObfuscatedValueLines,
    RegistryLinkLines,
    RegistryLinkDeletionLines,
    RegistryDeletionLines,
    SetupSection,
    // Read like the configuration sections they change.
    Configuration,
};

struct VnCommandInfo
{
    VnCommand command;
    // As the engine's table spells it.
    const char* name;
    VnModePolicies modes;
    VnKitFiles takes;
    VnPlacedFiles places;
    VnLintChecks checks;

    constexpr VnModePolicy PolicyIn(VnScriptMode mode) const
    {
        switch (mode) {
        case VnScriptMode::Install:
            return modes.install;
        case VnScriptMode::Uninstall:
            return modes.uninstall;
        case VnScriptMode::FactoryPreparation:
            return modes.factoryPreparation;
        case VnScriptMode::FactoryInstallation:
            return modes.factoryInstallation;
        }
        return modes.install;
    }
};

constexpr size_t kVnCommandCount = 21;

// In the order of VnCommand.
std::span<const VnCommandInfo> VnCommands();
// Null for a text that names no command.
const VnCommandInfo* VnFindCommand(std::string_view name);
const VnCommandInfo& VnCommandRow(VnCommand command);
