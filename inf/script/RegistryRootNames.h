#pragma once
// The registry roots a script may name, with exact case: "HKCR", "HKCU", "HKLM" and "HKU" ("hklm" is
// no root). The engine and vnlint read this one table. Windows-free.
#include <optional>
#include <string_view>

enum class VnRegistryRoot
{
    ClassesRoot,
    CurrentUser,
    LocalMachine,
    Users,
};

std::optional<VnRegistryRoot> VnFindRegistryRoot(std::string_view name);
