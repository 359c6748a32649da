/*
 * Deletes the registry keys a section names from the 64-bit view. Each line is checked, and its
 * root and subkey are opened as the key itself even when that key is a registry link. The key is
 * then removed with its subkeys and values, while a link is removed alone, leaving its target. A
 * key that is not there counts as success.
 */
#include "inf/InfFile.h"
#include "inf/RegistryRoot.h"
#include "inf/ops/RegistryCommand.h"
#include "platform/Handles.h"
#include "platform/RegistryLink.h"

namespace {

// The key and everything below it go; a link on the way is deleted as a link, and what it leads to
// stays.
DWORD DeleteKeyTree(const CLogger& log, HKEY key, const char* root, const char* subkey)
{
    // A link's subkeys belong to its target, so walking them would delete the target; only the
    // link itself is removed.
    if (VnIsRegistryLink(key)) {
        log.Detail("..Key %s\\%s is a registry link: deleting the link, not what it leads to", root, subkey);
    } else {
        // A failure here is logged, but the key's own deletion is still tried, and only that
        // deletion's result is returned.
        LONG result = VnDeleteSubkeysNoFollow(key, KEY_WOW64_64KEY);
        if (result != ERROR_SUCCESS)
            log.Error("..Unable to delete %s\\%s's subkeys and values from 64-bit registry. Error: %d", root,
                      subkey, static_cast<int>(result));
    }
    LONG result = VnDeleteOpenKey(key);
    if (result != ERROR_SUCCESS)
        log.Error("..Unable to delete key %s\\%s from 64-bit registry. Error: %d", root, subkey,
                  static_cast<int>(result));
    return static_cast<DWORD>(result);
}

} // namespace

DWORD CInfFile::_ProcessDelReg64(const char* section, DWORD installType)
{
    // Built once: the name used in logs, the section message, VN_INSTALL with its warning text,
    // and the handler that _WalkRegistrySection calls for the lines.
    static const VnRegistryCommand command = {
        "_ProcessDelReg64",
        "..Trying to delete the registry keys specified under [%s] from the 64-bit registry view", VN_INSTALL,
        "..Trying to delete a 64-bit registry key during an installation. Proceeding anyway...",
        &CInfFile::_DoDelReg64};
    return _WalkRegistrySection(command, section, installType);
}

DWORD CInfFile::_DoDelReg64(const char* key, const char* root, ULONG_PTR, INFCONTEXT* line)
{
    m_log.Detail("In CInfFile::_DoDelReg64()");
    if (!key || !*key || !root || !*root || !line) {
        m_log.Error("..Parameters to CInfFile::_DoDelReg64() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    // A line reads 64BitKey = root, subkey: the key is compared without case, the value is the
    // root and field 2 the subkey path.
    if (_stricmp(key, "64BitKey") != 0) {
        m_log.Error("..Invalid Parameter %s to DelReg64 command in INF", key);
        return ERROR_INVALID_PARAMETER;
    }
    VnText subkey = _GetStringField(2, line);
    if (!subkey) {
        m_log.Error("..Invalid Parameters to DelReg64 command in INF");
        return ERROR_INVALID_PARAMETER;
    }
    HKEY rootKey = VnRegistryRootOf(root);
    if (!rootKey) {
        m_log.Error("..Invalid HKEY ROOT \"%s\" specified in INF for DelReg64 command", root);
        return ERROR_INVALID_PARAMETER;
    }
    // Opened as itself: were the key a link, a handle through it would be the link's target.
    CHKey opened;
    // DELETE removes the key, and the enumerate and query rights serve the walk of its subkeys and
    // values; KEY_WOW64_64KEY selects the 64-bit view even from a 32-bit process.
    LONG result =
        RegOpenKeyExA(rootKey, subkey.get(), REG_OPTION_OPEN_LINK,
                      DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_WOW64_64KEY, opened.Put());
    // A missing key is already in the state the line asks for, so this returns success.
    if (result == ERROR_FILE_NOT_FOUND) {
        m_log.Warning("..Key %s\\%s is not found in 64-bit registry. Error: %d", root, subkey.get(),
                      static_cast<int>(result));
        return ERROR_SUCCESS;
    }
    if (result != ERROR_SUCCESS) {
        m_log.Error("..Unable to open key %s\\%s in 64-bit registry for deletion. Error: %d", root,
                    subkey.get(), static_cast<int>(result));
        return static_cast<DWORD>(result);
    }
    DWORD deleted = DeleteKeyTree(m_log, opened.Get(), root, subkey.get());
    m_log.Detail("CInfFile::_DoDelReg64() returns %d", static_cast<int>(deleted));
    return deleted;
}
