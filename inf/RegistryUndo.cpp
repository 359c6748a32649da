/*
 * Notes in m_journal which registry keys and values a section's AddReg lines will create or
 * replace, before SetupAPI writes them. When a failed installation is undone, the created values
 * are deleted, and each created key is deleted if it is empty. Undo opens the key itself with
 * REG_OPTION_OPEN_LINK, so it refuses a key that is a link.
 */
#include "inf/InfFile.h"
#include "inf/RegistryRoot.h"
#include "platform/RegistryLink.h"

#include <cstring>
#include <string>

namespace {

// The 64-bit view only when the line asked for it; otherwise the process's default view.
REGSAM ViewOf(const VnRegistryPlace& key)
{
    return key.view64 ? KEY_WOW64_64KEY : 0;
}

// The key itself, never a link's target: a link found there was put there by someone else.
LONG OpenOwnKey(const VnRegistryPlace& key, REGSAM access, CHKey& opened)
{
    HKEY root = VnRegistryRootOf(key.root.c_str());
    if (!root)
        return ERROR_INVALID_PARAMETER;
    LONG result = RegOpenKeyExA(root, key.path.c_str(), REG_OPTION_OPEN_LINK,
                                access | KEY_QUERY_VALUE | ViewOf(key), opened.Put());
    if (result == ERROR_SUCCESS && VnIsRegistryLink(opened.Get()))
        return ERROR_ACCESS_DENIED;
    return result;
}

bool KeyExists(HKEY root, const std::string& path, REGSAM view)
{
    CHKey key;
    return RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.Put()) == ERROR_SUCCESS;
}

bool ValueExists(HKEY root, const VnRegistryPlace& key, const std::string& name)
{
    CHKey opened;
    if (RegOpenKeyExA(root, key.path.c_str(), 0, KEY_QUERY_VALUE | ViewOf(key), opened.Put()) !=
        ERROR_SUCCESS)
        return false;
    // An empty name asks about the key's default value.
    return RegQueryValueExA(opened.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

} // namespace

// SetupAPI writes a section's AddReg lines in one call; what they will create is noted before it.
void CInfFile::_JournalAddReg(const char* section)
{
    INFCONTEXT line = {};
    // Field 0 is the line's key; only AddReg lines count, and each of their fields names a section
    // to read.
    for (bool more = m_setupApi->FindFirstLine(m_hInf, section, "AddReg", &line); more;
         more = m_setupApi->FindNextLine(&line, &line)) {
        VnText directive = _GetStringField(0, &line);
        if (!directive || _stricmp(directive.get(), "AddReg") != 0)
            continue;
        const DWORD fields = m_setupApi->GetFieldCount(&line);
        for (DWORD index = 1; index <= fields; ++index)
            if (VnText named = _GetStringField(index, &line))
                _JournalAddRegSection(named.get());
    }
}

void CInfFile::_JournalAddRegSection(const char* section)
{
    INFCONTEXT line = {};
    for (bool more = m_setupApi->FindFirstLine(m_hInf, section, nullptr, &line); more;
         more = m_setupApi->FindNextLine(&line, &line))
        _JournalAddRegLine(&line);
}

// root, subkey, value name, flags, data. Roots the engine does not know (HKR) and deletions are
// not the run's creations.
void CInfFile::_JournalAddRegLine(INFCONTEXT* line)
{
    const DWORD fields = m_setupApi->GetFieldCount(line);
    VnText root = _GetStringField(1, line);
    HKEY rootKey = VnRegistryRootOf(root.get());
    VnText path = fields >= 2 ? _GetStringField(2, line) : nullptr;
    if (!rootKey || !path)
        return;
    INT flags = 0;
    // Missing or unreadable flags count as 0.
    if (fields >= 4 && !m_setupApi->GetIntField(line, 4, &flags))
        flags = 0;
    if (flags & FLG_ADDREG_DELVAL)
        return;
    const VnRegistryPlace key = {root.get(), path.get(), (flags & FLG_ADDREG_64BITKEY) != 0};
    _JournalMissingKeys(rootKey, key);
    if (flags & FLG_ADDREG_KEYONLY)
        return;
    VnText name = fields >= 3 ? _GetStringField(3, line) : nullptr;
    const std::string valueName = name ? name.get() : "";
    // A value that exists and is kept because of NOCLOBBER is neither created nor replaced, so
    // nothing is noted.
    if (!ValueExists(rootKey, key, valueName))
        m_journal.RegistryValueCreated(key, valueName);
    else if (!(flags & FLG_ADDREG_NOCLOBBER))
        m_journal.RegistryValueReplaced(key, valueName);
}

// Outermost first, so that they are deleted innermost first.
void CInfFile::_JournalMissingKeys(HKEY root, const VnRegistryPlace& key)
{
    // "Software\A\B" checks "Software", "Software\A" and "Software\A\B" in turn. An empty level
    // from a leading backslash is skipped.
    for (size_t end = key.path.find('\\');; end = key.path.find('\\', end + 1)) {
        const std::string level = key.path.substr(0, end);
        if (!level.empty() && !KeyExists(root, level, ViewOf(key)))
            m_journal.RegistryKeyCreated({key.root, level, key.view64});
        if (end == std::string::npos)
            return;
    }
}

DWORD CInfFile::_DeleteCreatedValue(const VnRegistryPlace& key, const std::string& name)
{
    CHKey opened;
    LONG result = OpenOwnKey(key, KEY_SET_VALUE, opened);
    if (result == ERROR_SUCCESS)
        result = RegDeleteValueA(opened.Get(), name.c_str());
    // A missing key or value means there is nothing to undo, so that counts as success.
    if (result == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (result == ERROR_SUCCESS)
        m_log.Warning("..Deleted value '%s' of %s\\%s, which this failed installation created", name.c_str(),
                      key.root.c_str(), key.path.c_str());
    return static_cast<DWORD>(result);
}

// Deleted only when empty: what someone else wrote into it since is theirs.
DWORD CInfFile::_DeleteCreatedKey(const VnRegistryPlace& key)
{
    CHKey opened;
    LONG result = OpenOwnKey(key, DELETE, opened);
    if (result == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    DWORD subkeys = 0;
    DWORD values = 0;
    if (result == ERROR_SUCCESS)
        result = RegQueryInfoKeyA(opened.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                  &values, nullptr, nullptr, nullptr, nullptr);
    // ERROR_DIR_NOT_EMPTY is returned when subkeys or values remain, and the key stays.
    if (result == ERROR_SUCCESS && (subkeys || values))
        result = ERROR_DIR_NOT_EMPTY;
    if (result == ERROR_SUCCESS)
        result = VnDeleteOpenKey(opened.Get());
    if (result == ERROR_SUCCESS)
        m_log.Warning("..Deleted key %s\\%s, which this failed installation created", key.root.c_str(),
                      key.path.c_str());
    return static_cast<DWORD>(result);
}
