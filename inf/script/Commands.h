#pragma once
// The main-section commands: each main-section line is "section = command", and the command is matched
// against this table in its order, without regard to case. The engine's dispatch and vnlint read this one
// table. Windows-free.
#include <cstddef>
#include <span>
#include <string_view>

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
constexpr size_t kVnCommandCount = 21;

struct VnCommandInfo
{
    VnCommand command;
    // As the engine's table spells it.
    const char* name;
};

// In the order the engine matches them.
std::span<const VnCommandInfo> VnCommands();
// Null for a text that names no command.
const VnCommandInfo* VnFindCommand(std::string_view name);
