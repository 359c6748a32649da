/*
 * Deletes a registry link named by the first line of a section, leaving the key it points to in
 * place. That line's key must be LinkKey, its value the root and field 2 the link's path. The path
 * is converted to UTF-16 before DeleteRegistryLink runs.
 */
#include "inf/InfFile.h"
#include "inf/RegistryRoot.h"
#include "inf/ops/RegistryCommand.h"
#include "platform/TextConvert.h"

#include <string>

DWORD CInfFile::_ProcessDelRegLink(const char* section, DWORD installType)
{
    static const VnRegistryCommand command = {
        "_ProcessDelRegLink", "..Trying to delete the registry link specified under [%s]", VN_INSTALL,
        "..Trying to delete a registry link during an installation. Proceeding anyway...",
        &CInfFile::_DoDelRegLink};
    return _WalkRegistrySection(command, section, installType);
}

// The section's first line names the link; only the link goes, never its target.
DWORD CInfFile::_DoDelRegLink(const char* key, const char* root, ULONG_PTR, INFCONTEXT* line)
{
    m_log.Detail("In CInfFile::_DoDelRegLink()");
    if (!line) {
        m_log.Error("..Parameters to CInfFile::_DoDelRegLink() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    // Later lines of the section return success without action, so only the first line can delete
    // anything.
    if (line->Line != 0) {
        m_log.Warning("..Already processed");
        return ERROR_SUCCESS;
    }
    if (!key) {
        m_log.Error("..Missing parameter - RegLink command specification in INF incomplete");
        return ERROR_INVALID_PARAMETER;
    }
    // The comparison ignores case, so linkkey also passes.
    if (_stricmp(key, "LinkKey") != 0) {
        m_log.Error("..Invalid Parameter %s in INF specification for RegLink command", key);
        return ERROR_INVALID_PARAMETER;
    }
    VnText subkey = _GetStringField(2, line);
    if (!root || !subkey) {
        m_log.Error("..Invalid Parameters specified in INF for RegLink command");
        return ERROR_INVALID_PARAMETER;
    }
    HKEY rootKey = VnRegistryRootOf(root);
    if (!rootKey) {
        m_log.Error("..Invalid HKEY ROOT specified in INF for RegLink command");
        return ERROR_INVALID_PARAMETER;
    }
    // The narrow path is read in the thread's ANSI code page; a path that does not convert yields
    // ERROR_NO_UNICODE_TRANSLATION, and nothing is deleted.
    std::optional<std::wstring> wideLink = VnTryToWide(subkey.get(), CP_THREAD_ACP);
    DWORD result = wideLink ? static_cast<DWORD>(DeleteRegistryLink(
                                  rootKey, wideLink->c_str(), VnLinkSystemOf(m_osFacts, m_is64BitWindows)))
                            : static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION);
    // A failed deletion is logged, and its code is still returned to the caller.
    if (result != ERROR_SUCCESS)
        m_log.Error("..Unable to Delete registry link at %s\\%s. Error: %d", root, subkey.get(),
                    static_cast<int>(result));
    m_log.Detail("CInfFile::_DoDelRegLink() returns %d", static_cast<int>(result));
    return result;
}
