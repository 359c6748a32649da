/*
 * Runs one line of a script's main section: the line's value names a command, and its key names
 * the section that command's handler works on. The command is looked up in a process-wide table
 * that pairs command rows with CInfFile handlers. _RunCommand asks the row for its policy in the
 * object's mode, then skips the line, calls the object's own handler or calls the table's. After
 * every line, known or not, the progress position moves one increment toward its end.
 */
#include "inf/InfFile.h"
#include "inf/script/Commands.h"

#include <array>
#include <cstring>

namespace {

// The engine's handler of each command. No default: a command without a handler does not build.
VnCommandHandler HandlerOf(VnCommand command)
{
    switch (command) {
    case VnCommand::ExtractCab:
        return &CInfFile::_ExtractCABS;
    case VnCommand::Setup:
        return &CInfFile::_RunInfSetup;
    case VnCommand::VerCopy:
        return &CInfFile::_VerCopy;
    case VnCommand::RenCopy:
        return &CInfFile::_RenCopy;
    case VnCommand::CreateService:
        return &CInfFile::_CreateService;
    case VnCommand::CreateService2:
        return &CInfFile::_CreateServiceUpdated;
    case VnCommand::Dll:
        return &CInfFile::_ProcessDLL;
    case VnCommand::DelFolders:
        return &CInfFile::_ProcessDelFolders;
    case VnCommand::Exe:
        return &CInfFile::_ProcessEXE;
    case VnCommand::RunInf:
        return &CInfFile::_ProcessInfs;
    case VnCommand::RunInf2:
        return &CInfFile::_ProcessInfsUpdated;
    case VnCommand::RunInfAsync:
        return &CInfFile::_ProcessInfsAsync;
    case VnCommand::UserConfig:
        return &CInfFile::_ProcessUserConfiguration;
    case VnCommand::Permissions:
        return &CInfFile::_ProcessPermissions;
    case VnCommand::RegObfuscate:
        return &CInfFile::_ProcessRegObfuscate;
    case VnCommand::RegLink:
        return &CInfFile::_ProcessRegLink;
    case VnCommand::DelRegLink:
        return &CInfFile::_ProcessDelRegLink;
    case VnCommand::DelReg64:
        return &CInfFile::_ProcessDelReg64;
    case VnCommand::UpdateEnvVars:
        return &CInfFile::_ProcessUpdateEnvVars;
    case VnCommand::UpdateDirIds:
        return &CInfFile::_ProcessUpdateDirIds;
    case VnCommand::CopyFullFolder:
        return &CInfFile::_ProcessCopyFullFolder;
    }
    // Reached only for a value outside the enumerators; the null handler stored for it makes
    // _RunCommand report the command as unsupported.
    return nullptr;
}

// The shared command table with its handlers, matched in the table's order, without regard to case.
// An entry without a handler (a test's table may have one) is skipped like an unknown command.
std::array<VnMainCommand, kVnCommandCount> BuildMainCommands()
{
    std::array<VnMainCommand, kVnCommandCount> commands{};
    std::span<const VnCommandInfo> infos = VnCommands();
    // VnCommands() must hold at least kVnCommandCount rows; slot i keeps row i, so the match order
    // is the rows' order.
    for (size_t i = 0; i < commands.size(); ++i)
        commands[i] = {&infos[i], HandlerOf(infos[i].command)};
    return commands;
}

const VnMainCommand* FindMainCommand(std::span<const VnMainCommand> commands, const char* command)
{
    // The first match wins, so a name listed twice only ever reaches its earlier row.
    for (const VnMainCommand& entry : commands)
        if (_stricmp(entry.row->name, command) == 0)
            return &entry;
    return nullptr;
}

} // namespace

std::span<const VnMainCommand> CInfFile::MainCommands()
{
    // Built once, on the first call; every object's m_mainCommands starts out viewing this array.
    static const std::array<VnMainCommand, kVnCommandCount> commands = BuildMainCommands();
    return commands;
}

VnScriptMode CInfFile::_ScriptModeOf(DWORD installType) const
{
    // The uninstall bit decides alone: 0x3 gives Uninstall, and 0 gives Install.
    return (installType & VN_UNINSTALL) ? VnScriptMode::Uninstall : VnScriptMode::Install;
}

bool CInfFile::_RunCommand(const VnMainCommand& entry, const char* section, DWORD installType, DWORD& result)
{
    const VnModePolicy policy = entry.row->PolicyIn(_ScriptModeOf(installType));
    // A skipped command counts as carried out and leaves result as the caller set it.
    if (policy == VnModePolicy::Skip)
        return true;
    const VnCommandHandler handler =
        policy == VnModePolicy::OwnHandler ? _OwnHandler(entry.row->command) : entry.handler;
    if (!handler)
        return false;
    result = (this->*handler)(section, installType);
    return true;
}

DWORD CInfFile::_ExecuteMain(const char* key, const char* command, ULONG_PTR context, INFCONTEXT*)
{
    m_log.Detail("In CInfFile::_ExecuteMain()");
    if (!key || !*key || !command || !*command) {
        m_log.Error("Parameters to CInfFile::_ExecuteMain() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to execute command %s under the main section [%s]", command, key);
    DWORD result = ERROR_SUCCESS;
    const VnMainCommand* entry = FindMainCommand(m_mainCommands, command);
    // An unknown or unsupported command only logs a warning; the line still returns ERROR_SUCCESS.
    if (!entry || !_RunCommand(*entry, key, static_cast<DWORD>(context), result))
        m_log.Warning("..Warning! Encountered unsupported commmand %s", command);

    // room is how far position may still move, and the step is clamped to end. With position 90,
    // end 100 and increment 15, room is 10, so position becomes 100 rather than 105; a position
    // already past end is pulled back to end.
    DWORD room = m_progress.position < m_progress.end ? m_progress.end - m_progress.position : 0;
    m_progress.position =
        m_progress.increment >= room ? m_progress.end : m_progress.position + m_progress.increment;
    m_log.Detail("..Finished executing section %s under command %s. Reporting progress at %u", key, command,
                 static_cast<unsigned>(m_progress.position));
    // With a zero increment the position is still clamped, but nothing is reported.
    if (m_progress.increment != 0)
        ReportProgress(m_progress.position);
    m_log.Detail("CInfFile::_ExecuteMain() returns %d", static_cast<int>(result));
    return result;
}
