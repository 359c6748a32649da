#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The text side of script variables: the definitions of variable lines and the replacement of
// variable names in directory-ID values. Script text is untrusted; nothing here has a fixed size.

// Where a "$reg$" variable is read from, below HKEY_LOCAL_MACHINE.
struct VnRegistryVariable
{
    std::string subkey;
    std::string valueName;
    bool scrambled = false;
};

enum class VnVariableKind
{
    Registry,
    Default,
    Unknown,
};

// ASCII lower case, byte for byte, so that offsets stay those of the original text.
std::string LowerAscii(std::string_view text);

// Which form a definition has ("$reg$" wins over "$default$"), without regard to case.
VnVariableKind VariableKindOf(std::string_view definition);

// Reads "key=<subkey>:name=<value>" (or "ofsname=") of a "$reg$" definition, markers found
// without regard to case, subkey and value name kept as written. On failure *missing names the first
// marker that is absent ("key=", ":" or "name=") and the result is false.
bool ParseRegistryVariable(std::string_view definition, VnRegistryVariable* variable, const char** missing);

// The environment name of a "$default$" variable: the key without its "%" signs.
std::string EnvironmentNameOf(std::string_view key);

// The text after the last "value" token (tokens split at ':' or '=', compared without regard to
// case) up to the next ':'; empty when there is none.
std::string DefaultValueOf(std::string_view definition);

// The longest text replacing the variables of text may give: the text's length, the sum of the
// values' lengths and 50, or the longest path Windows takes (32,767 characters) when that is more. A
// value that names other variables would otherwise multiply at every level.
size_t ReplacementBound(std::string_view text, const std::map<std::string, std::string>& variables);

// Replaces, pair by pair in map order, every occurrence of a name by its value, left to right; text
// inserted by a pair is not searched again by that pair. None when the result would be longer than
// ReplacementBound.
std::optional<std::string> ReplaceVariables(std::string_view text,
                                            const std::map<std::string, std::string>& variables);
