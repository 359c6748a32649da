#include "inf/script/Commands.h"

#include "inf/script/ScriptText.h"

#include <array>

namespace {

constexpr std::array<VnCommandInfo, kVnCommandCount> kCommands = {{
    {VnCommand::ExtractCab, "extractcab"},
    {VnCommand::Setup, "setup"},
    {VnCommand::VerCopy, "vercopy"},
    {VnCommand::RenCopy, "rencopy"},
    {VnCommand::CreateService, "createservice"},
    {VnCommand::CreateService2, "createservice2"},
    {VnCommand::Dll, "dll"},
    {VnCommand::DelFolders, "delfolders"},
    {VnCommand::Exe, "exe"},
    {VnCommand::RunInf, "runinf"},
    {VnCommand::RunInf2, "runinf2"},
    {VnCommand::RunInfAsync, "runinfasync"},
    {VnCommand::UserConfig, "UserConfig"},
    {VnCommand::Permissions, "permissions"},
    {VnCommand::RegObfuscate, "regobfuscate"},
    {VnCommand::RegLink, "reglink"},
    {VnCommand::DelRegLink, "delreglink"},
    {VnCommand::DelReg64, "delreg64"},
    {VnCommand::UpdateEnvVars, "updateenvvars"},
    {VnCommand::UpdateDirIds, "updatedirids"},
    {VnCommand::CopyFullFolder, "CopyFullFolder"},
}};

} // namespace

std::span<const VnCommandInfo> VnCommands()
{
    return kCommands;
}

const VnCommandInfo* VnFindCommand(std::string_view name)
{
    for (const VnCommandInfo& info : kCommands)
        if (VnSameIgnoringCase(info.name, name))
            return &info;
    return nullptr;
}
