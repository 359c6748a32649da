/*
 * Reads the variable section of a script and replaces its variables in directory-ID text.
 * _ProcessUpdateEnvVars browses the section line by line through _ReadVars. Its shared body either
 * stores a "$reg$" value read below HKEY_LOCAL_MACHINE into m_variables, or sets a "$default$"
 * environment variable that is not yet set. _ReplaceVars later replaces the names of m_variables
 * in a text, then expands environment strings into the caller's buffer. A null buffer only asks
 * for the size, which comes back in *size.
 */
#include "inf/InfFile.h"
#include "inf/VariableText.h"
#include "platform/RegValue.h"

#include <cstring>

namespace {

// A "$reg$" variable is read into a buffer of this size; a longer value is not assigned.
constexpr DWORD kRegistryVariableBytes = 520;
constexpr const char* kLocaleVariable = "VarnexLocaleId";
constexpr const char* kDefaultLocale = "1033";

bool IsTextType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

} // namespace

LONG CInfFile::ReadRegistryValue(HKEY root, const char* subkey, const char* name, DWORD* type, BYTE* data,
                                 DWORD* size, BOOL scrambled, REGSAM extraAccess)
{
    if (!root || !subkey || !size)
        return ERROR_INVALID_PARAMETER;
    // Scrambled values are those "regobfuscate" writes, in the view the access bits name.
    if (scrambled)
        return VnRegReadValue(root, subkey, name, type, data, size,
                              VNREG_OBFUSCATED | VnRegViewOptionsOf(extraAccess));
    HKEY opened = nullptr;
    // extraAccess carries the registry view besides KEY_READ, e.g. KEY_WOW64_64KEY from
    // _ReadVars64. RegQueryValueExA takes *size in bytes and fails with ERROR_MORE_DATA for a
    // value that does not fit, which leaves the variable unassigned.
    LONG result = RegOpenKeyExA(root, subkey, 0, KEY_READ | extraAccess, &opened);
    if (result != ERROR_SUCCESS)
        return result;
    CHKey key(opened);
    return RegQueryValueExA(key.Get(), name, nullptr, type, data, size);
}

void CInfFile::OnVariableNotAssigned(const char*, const char* subkey, const char* name)
{
    m_log.Warning("..Could not assign variable. Registry key: %s, Name = %s", subkey ? subkey : "",
                  name ? name : "");
}

std::string CInfFile::GetLocaleId()
{
    char locale[64] = {};
    // GetEnvironmentVariableA returns the length without terminator when the value fits, and the
    // size needed with terminator when it does not. Example: "1031" returns 4 and is used as is.
    DWORD length = GetEnvironmentVariableA(kLocaleVariable, locale, sizeof(locale));
    if (length > 0 && length < sizeof(locale))
        return locale;
    if (length >= sizeof(locale)) {
        // length already counts the terminator, so the second call normally returns length - 1. A
        // value that grew in between makes it return at least length, and the default is used.
        std::string longLocale(length, '\0');
        DWORD copied = GetEnvironmentVariableA(kLocaleVariable, longLocale.data(), length);
        if (copied > 0 && copied < length) {
            longLocale.resize(copied);
            return longLocale;
        }
    }
    m_log.Detail("Unable to determine the locale id. Defaulting to 1033");
    SetEnvironmentVariableA(kLocaleVariable, kDefaultLocale);
    return kDefaultLocale;
}

DWORD CInfFile::ExpandEnvironmentStrings(const char* text, char* buffer, DWORD size)
{
    return ::ExpandEnvironmentStringsA(text, buffer, size);
}

DWORD CInfFile::_ReadVars(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line)
{
    return _ReadVarsImplement(key, value, context, line, FALSE);
}

DWORD CInfFile::_ReadVars64(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line)
{
    return _ReadVarsImplement(key, value, context, line, TRUE);
}

DWORD CInfFile::_ReadVarsImplement(const char* key, const char* definition, ULONG_PTR, INFCONTEXT* line,
                                   BOOL is64)
{
    m_log.Detail("In CInfFile::_ReadVarsImplement()");
    // context is unused. Only a call without line gets ERROR_INVALID_PARAMETER.
    if (!key || !*key || !definition || !*definition) {
        m_log.Error("Parameters to CInfFile::_ReadVarsImplement() are incorrect");
        // A line of a section is bad syntax, which never stops the variables after it.
        return line ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Reading variable from %s=%s", key, definition);
    switch (VariableKindOf(definition)) {
    case VnVariableKind::Registry:
        _ReadRegistryVariable(key, definition, is64);
        break;
    case VnVariableKind::Default:
        _SetDefaultEnvironmentVariable(key, definition);
        break;
    case VnVariableKind::Unknown:
        m_log.Error("..Inf Env-Var section has incorrect syntax. Line does not contain %s or %s", "$reg$",
                    "$default$");
        break;
    }
    m_log.Detail("CInfFile::_ReadVarsImplement() returns %d", 0);
    // A failure on a line is only logged: an unknown form, a bad "$reg$" definition or an
    // unreadable value all return ERROR_SUCCESS, so browsing goes on.
    return ERROR_SUCCESS;
}

void CInfFile::_ReadRegistryVariable(const char* key, const char* definition, BOOL is64)
{
    VnRegistryVariable variable;
    const char* missing = nullptr;
    if (!ParseRegistryVariable(definition, &variable, &missing)) {
        // The parser reports "name=" when neither value-name marker is found, so the message names
        // both.
        if (strcmp(missing, "name=") == 0)
            m_log.Error("..Inf Env-Var section has incorrect syntax. Line does not contain %s or %s",
                        "name=", "ofsname=");
        else
            m_log.Error("..Inf Env-Var section has incorrect syntax. Line does not contain %s", missing);
        return;
    }
    BYTE value[kRegistryVariableBytes + 1] = {};
    DWORD size = kRegistryVariableBytes;
    DWORD type = REG_NONE;
    LONG result = ReadRegistryValue(HKEY_LOCAL_MACHINE, variable.subkey.c_str(), variable.valueName.c_str(),
                                    &type, value, &size, variable.scrambled, is64 ? KEY_WOW64_64KEY : 0);
    // Only text types are taken, so a REG_DWORD or binary value leaves the variable unassigned.
    // For REG_MULTI_SZ, strnlen stops at the first NUL and only the first string is kept. A
    // REG_EXPAND_SZ is stored unexpanded and is expanded later in _ExpandInto.
    if (result != ERROR_SUCCESS || !IsTextType(type)) {
        OnVariableNotAssigned(key, variable.subkey.c_str(), variable.valueName.c_str());
        return;
    }
    // The value may lack its terminator; the extra byte of the buffer stays zero.
    std::string text(reinterpret_cast<const char*>(value),
                     strnlen(reinterpret_cast<const char*>(value), size));
    m_log.Detail(
        "..Successfully read variable %s from %s-bit registry key %s and value name %s. Assigning it to %s",
        text.c_str(), is64 ? "64" : "32", variable.subkey.c_str(), variable.valueName.c_str(), key);
    // The key is stored as written and is the exact, case-sensitive text that ReplaceVariables
    // searches for. A later line with the same key replaces the earlier value.
    auto [entry, inserted] = m_variables.try_emplace(key, text);
    if (!inserted) {
        m_log.Detail("..%s already set.  Resetting value...", key);
        entry->second = text;
    }
}

void CInfFile::_SetDefaultEnvironmentVariable(const char* key, const char* definition)
{
    // Unlike a "$reg$" variable, this one goes into the process environment under the key without
    // its '%' signs, so "%TEMPDIR%" becomes TEMPDIR. It is reached later by the expansion in
    // _ExpandInto, not by ReplaceVariables.
    std::string name = EnvironmentNameOf(key);
    // Two characters suffice because only whether the variable is set matters. A set, non-empty
    // variable returns a nonzero count whether or not it fits.
    char current[2] = {};
    // Clearing the error first lets a zero return be told apart. Only ERROR_ENVVAR_NOT_FOUND lets
    // the default be set; any other error leaves the variable alone.
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableA(name.c_str(), current, sizeof(current));
    if (length > 0) {
        m_log.Detail("..Environment variable %s is already set.  New value will not be set.", name.c_str());
        return;
    }
    if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        m_log.Warning("..Could not retrieve value for environment variable %s.  New value will not be set.",
                      name.c_str());
        return;
    }
    std::string value = DefaultValueOf(definition);
    if (value.empty()) {
        m_log.Warning("..No new value specified.  New value will not be set.");
        return;
    }
    m_log.Detail("..Successfully read value %s. Assigning it to %s", value.c_str(), name.c_str());
    if (!SetEnvironmentVariableA(name.c_str(), value.c_str()))
        m_log.Warning("..Could not set environment variable.  Error: %d", static_cast<int>(GetLastError()));
}

DWORD CInfFile::_ReplaceVars(const char* text, char* buffer, DWORD* size)
{
    m_log.Detail("In CInfFile::_ReplaceVars()");
    if (!text || !*text || !size) {
        m_log.Error("Parameters to CInfFile::_ReplaceVars() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    if (m_variables.empty()) {
        m_log.Warning("..There are no variables avaiable to replace in %s", text);
    } else {
        m_log.Detail("..Replacing variables in %s", text);
        for (const auto& [name, value] : m_variables)
            m_log.Detail("..%s will be replaced with %s", name.c_str(), value.c_str());
    }
    m_log.Detail("..Finding and replacing variables in %s", text);
    // Replacement runs before expansion, so a variable's value may hold %NAME% references that the
    // environment then fills in.
    std::optional<std::string> replaced = ReplaceVariables(text, m_variables);
    if (!replaced) {
        m_log.Error("..Replacing the variables in %s would make it longer than %u characters: a variable's "
                    "value names other variables. The line fails",
                    text, static_cast<unsigned>(ReplacementBound(text, m_variables)));
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    m_log.Detail("..Successfully replaced variables (%s)", replaced->c_str());
    DWORD result = _ExpandInto(*replaced, buffer, size);
    m_log.Detail("CInfFile::_ReplaceVars() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_ExpandInto(const std::string& replaced, char* buffer, DWORD* size)
{
    m_log.Detail("..Trying to expand any environment variables present in this string");
    // With no buffer, the expansion returns the size needed, terminator included, or 0 on failure.
    // On failure the replaced text is handed back unexpanded through _CopyOut.
    DWORD required = ExpandEnvironmentStrings(replaced.c_str(), nullptr, 0);
    if (required == 0) {
        m_log.Detail("..There was an error in ExpandEnvironmentStrings(%s). Error: %d", replaced.c_str(),
                     static_cast<int>(GetLastError()));
        return _CopyOut(replaced, buffer, size);
    }
    // A size query reports twice the needed size plus two, so required 30 reports 62. _CopyOut
    // reports the exact size instead.
    if (!buffer) {
        m_log.Detail("..Only the required buffer size (%d) was asked for.", static_cast<int>(required));
        *size = 2 * required + 2;
        return ERROR_SUCCESS;
    }
    if (*size < required) {
        // The environment changed between the two calls: say so instead of cutting the path.
        m_log.Error("..The buffer of %u characters cannot hold the expansion of %s (%u needed)",
                    static_cast<unsigned>(*size), replaced.c_str(), static_cast<unsigned>(required));
        *size = 2 * required + 2;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // The whole buffer is zeroed first. A failure of the expansion below is only logged, and the
    // result stays ERROR_SUCCESS.
    memset(buffer, 0, *size);
    if (ExpandEnvironmentStrings(replaced.c_str(), buffer, *size) == 0)
        m_log.Detail("..There was an error expanding environ variables in %s. Error: %d", replaced.c_str(),
                     static_cast<int>(GetLastError()));
    else
        m_log.Detail("..Successfully replaced environ variables. Final output: %s", buffer);
    return ERROR_SUCCESS;
}

DWORD CInfFile::_CopyOut(const std::string& replaced, char* buffer, DWORD* size)
{
    DWORD needed = static_cast<DWORD>(replaced.size() + 1);
    if (!buffer) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        m_log.Error("..The buffer of %u characters cannot hold %s", static_cast<unsigned>(*size),
                    replaced.c_str());
        *size = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    memcpy(buffer, replaced.c_str(), needed);
    m_log.Detail("..Setting return to %s", buffer);
    return ERROR_SUCCESS;
}

DWORD CInfFile::_ProcessUpdateEnvVars(const char* section, DWORD installType)
{
    // installType must be nonzero but plays no further part. Every line goes through _ReadVars, so
    // "$reg$" values come from this process's registry view without the 64-bit access bit, and
    // _BrowseSection's result is returned as is.
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_ProcessUpdateEnvVars() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to update the environment variables available to this process under section [%s]",
                 section);
    return _BrowseSection(section, &CInfFile::_ReadVars, 0);
}
