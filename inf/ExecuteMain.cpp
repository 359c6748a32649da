#include "inf/InfFile.h"
#include "inf/script/Commands.h"

#include <array>
#include <cstring>

namespace {

using CommandHandler = DWORD (CInfFile::*)(const char* section, DWORD installType);

// The handler of each command, in the order of VnCommand.
constexpr std::array<CommandHandler, kVnCommandCount> kHandlers = {
    &CInfFile::_ExtractCABS,
    &CInfFile::_RunInfSetup,
    &CInfFile::_VerCopy,
    &CInfFile::_RenCopy,
    &CInfFile::_CreateService,
    &CInfFile::_CreateServiceUpdated,
    &CInfFile::_ProcessDLL,
    &CInfFile::_ProcessDelFolders,
    &CInfFile::_ProcessEXE,
    &CInfFile::_ProcessInfs,
    &CInfFile::_ProcessInfsUpdated,
    &CInfFile::_ProcessInfsAsync,
    &CInfFile::_ProcessUserConfiguration,
    &CInfFile::_ProcessPermissions,
    &CInfFile::_ProcessRegObfuscate,
    &CInfFile::_ProcessRegLink,
    &CInfFile::_ProcessDelRegLink,
    &CInfFile::_ProcessDelReg64,
    &CInfFile::_ProcessUpdateEnvVars,
    &CInfFile::_ProcessUpdateDirIds,
    &CInfFile::_ProcessCopyFullFolder,
};

// The shared command table with its handlers, matched in the table's order, without regard to case.
// An entry without a handler (a test's table may have one) is skipped like an unknown command.
std::array<VnMainCommand, kVnCommandCount> BuildMainCommands()
{
    std::array<VnMainCommand, kVnCommandCount> commands{};
    std::span<const VnCommandInfo> infos = VnCommands();
    for (size_t i = 0; i < commands.size(); ++i)
        commands[i] = {infos[i].name, kHandlers[static_cast<size_t>(infos[i].command)]};
    return commands;
}

const VnMainCommand* FindMainCommand(std::span<const VnMainCommand> commands, const char* command)
{
    for (const VnMainCommand& entry : commands)
        if (_stricmp(entry.name, command) == 0)
            return &entry;
    return nullptr;
}

} // namespace

std::span<const VnMainCommand> CInfFile::MainCommands()
{
    static const std::array<VnMainCommand, kVnCommandCount> commands = BuildMainCommands();
    return commands;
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
    if (entry && entry->handler)
        result = (this->*entry->handler)(key, static_cast<DWORD>(context));
    else
        m_log.Warning("..Warning! Encountered unsupported commmand %s", command);

    DWORD room = m_progress.position < m_progress.end ? m_progress.end - m_progress.position : 0;
    m_progress.position =
        m_progress.increment >= room ? m_progress.end : m_progress.position + m_progress.increment;
    m_log.Detail("..Finished executing section %s under command %s. Reporting progress at %u", key, command,
                 static_cast<unsigned>(m_progress.position));
    if (m_progress.increment != 0)
        ReportProgress(m_progress.position);
    m_log.Detail("CInfFile::_ExecuteMain() returns %d", static_cast<int>(result));
    return result;
}
