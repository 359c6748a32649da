/*
 * Holds the single table of main-section commands and answers lookups by position and by name. A
 * compile-time check refuses the table unless each row sits at its own VnCommand's index, has a
 * name and gives every fact. That check lets VnCommandRow index directly and lets VnCommands be
 * read in enum order. VnFindCommand scans the rows in order without regard to case and returns the
 * first match.
 */
#include "inf/script/Commands.h"

#include "inf/script/ScriptText.h"

#include <array>

namespace {

using enum VnModePolicy;
using enum VnKitFiles;
using enum VnPlacedFiles;
using enum VnLintChecks;

// A factory preparation lays out files and registry data for another machine: what would change the
// preparing machine does nothing there.
constexpr VnModePolicies kEverywhere{Run, Run, Run, Run};
// The fields follow VnModePolicies: install, uninstall, factory preparation, factory installation.
// Only the preparation slot differs here, and Skip makes the line succeed without acting.
constexpr VnModePolicies kNotPrepared{Run, Run, Skip, Run};
// In factory preparation the preparing script object's own handler runs instead of the engine's
// command handler.
constexpr VnModePolicies kPreparedOwnWay{Run, Run, OwnHandler, Run};

// Rows must follow VnCommand's order. If fewer than kVnCommandCount rows are written, the rest are
// value-initialized: a null name and all-zero facts, which RowsComplete refuses.
constexpr std::array<VnCommandInfo, kVnCommandCount> kCommands = {{
    {VnCommand::ExtractCab, "extractcab", kEverywhere, KeyFile, NothingPlaced, CabinetLines},
    {VnCommand::Setup, "setup", kPreparedOwnWay, CopyFilesSources, CopyFilesTargets, SetupSection},
    {VnCommand::VerCopy, "vercopy", kNotPrepared, KeyFile, KeyName, VersionCopyLines},
    {VnCommand::RenCopy, "rencopy", kPreparedOwnWay, KeyFile, KeyNameOrTargetFile, RenameCopyLines},
    {VnCommand::CreateService, "createservice", kNotPrepared, NoKitFile, NothingPlaced, Services},
    {VnCommand::CreateService2, "createservice2", kNotPrepared, NoKitFile, NothingPlaced, Services},
    {VnCommand::Dll, "dll", kNotPrepared, NoKitFile, NothingPlaced, Programs},
    {VnCommand::DelFolders, "delfolders", kEverywhere, NoKitFile, NothingPlaced, FolderDeletionLines},
    {VnCommand::Exe, "exe", kNotPrepared, NoKitFile, NothingPlaced, Programs},
    {VnCommand::RunInf, "runinf", kEverywhere, KeyFile, NothingPlaced, SubScripts},
    {VnCommand::RunInf2, "runinf2", kEverywhere, NoKitFile, NothingPlaced, SubScripts},
    {VnCommand::RunInfAsync, "runinfasync", kEverywhere, NoKitFile, NothingPlaced, SubScripts},
    {VnCommand::UserConfig, "UserConfig", kEverywhere, NoKitFile, NothingPlaced, Configuration},
    {VnCommand::Permissions, "permissions", kEverywhere, NoKitFile, NothingPlaced, VnLintChecks::Permissions},
    {VnCommand::RegObfuscate, "regobfuscate", kNotPrepared, NoKitFile, NothingPlaced, ObfuscatedValueLines},
    {VnCommand::RegLink, "reglink", kNotPrepared, NoKitFile, NothingPlaced, RegistryLinkLines},
    {VnCommand::DelRegLink, "delreglink", kNotPrepared, NoKitFile, NothingPlaced, RegistryLinkDeletionLines},
    {VnCommand::DelReg64, "delreg64", kNotPrepared, NoKitFile, NothingPlaced, RegistryDeletionLines},
    {VnCommand::UpdateEnvVars, "updateenvvars", kEverywhere, NoKitFile, NothingPlaced, Configuration},
    {VnCommand::UpdateDirIds, "updatedirids", kEverywhere, NoKitFile, NothingPlaced, Configuration},
    {VnCommand::CopyFullFolder, "CopyFullFolder", kNotPrepared, KeyFolder, FolderTree, FullFolderLines},
}};

// Every fact enumeration starts at 1, so 0 can only mean a fact a row left out.
template <typename Fact> constexpr bool Given(Fact fact)
{
    return static_cast<int>(fact) != 0;
}

// Each row in its command's place, with a name and every fact given (a missing row or fact reads as 0).
constexpr bool RowsComplete()
{
    // For example, row 9 must hold VnCommand::RunInf, or the whole table fails to compile.
    for (size_t i = 0; i < kCommands.size(); ++i) {
        const VnCommandInfo& row = kCommands[i];
        if (static_cast<size_t>(row.command) != i || !row.name || !Given(row.modes.install) ||
            !Given(row.modes.uninstall) || !Given(row.modes.factoryPreparation) ||
            !Given(row.modes.factoryInstallation) || !Given(row.takes) || !Given(row.places) ||
            !Given(row.checks))
            return false;
    }
    return true;
}
static_assert(RowsComplete(), "every command has one row, in the order of VnCommand, with every fact given");

} // namespace

std::span<const VnCommandInfo> VnCommands()
{
    return kCommands;
}

const VnCommandInfo* VnFindCommand(std::string_view name)
{
    // A linear scan over 21 rows: "RUNINF" and "RunInf" both find the "runinf" row.
    for (const VnCommandInfo& info : kCommands)
        if (VnSameIgnoringCase(info.name, name))
            return &info;
    return nullptr;
}

const VnCommandInfo& VnCommandRow(VnCommand command)
{
    // Precondition: command is one of VnCommand's enumerators. RowsComplete guarantees that index
    // holds that command's row.
    return kCommands[static_cast<size_t>(command)];
}
