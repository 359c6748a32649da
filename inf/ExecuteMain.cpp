#include "inf/InfFile.h"

#include <array>
#include <cstring>

namespace {

// Matched in this order, without regard to case. Every command has its handler; an entry without one
// (a test's table may have it) is skipped like an unknown command.
const std::array<VnMainCommand, 21> kMainCommands = {{
    {"extractcab", &CInfFile::_ExtractCABS},
    {"setup", &CInfFile::_RunInfSetup},
    {"vercopy", &CInfFile::_VerCopy},
    {"rencopy", &CInfFile::_RenCopy},
    {"createservice", &CInfFile::_CreateService},
    {"createservice2", &CInfFile::_CreateServiceUpdated},
    {"dll", &CInfFile::_ProcessDLL},
    {"delfolders", &CInfFile::_ProcessDelFolders},
    {"exe", &CInfFile::_ProcessEXE},
    {"runinf", &CInfFile::_ProcessInfs},
    {"runinf2", &CInfFile::_ProcessInfsUpdated},
    {"runinfasync", &CInfFile::_ProcessInfsAsync},
    {"UserConfig", &CInfFile::_ProcessUserConfiguration},
    {"permissions", &CInfFile::_ProcessPermissions},
    {"regobfuscate", &CInfFile::_ProcessRegObfuscate},
    {"reglink", &CInfFile::_ProcessRegLink},
    {"delreglink", &CInfFile::_ProcessDelRegLink},
    {"delreg64", &CInfFile::_ProcessDelReg64},
    {"updateenvvars", &CInfFile::_ProcessUpdateEnvVars},
    {"updatedirids", &CInfFile::_ProcessUpdateDirIds},
    {"CopyFullFolder", &CInfFile::_ProcessCopyFullFolder},
}};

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
    return kMainCommands;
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
