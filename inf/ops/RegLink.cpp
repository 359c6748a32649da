/*
 * Creates one registry link from a two-line "reglink" section. _ProcessRegLink gives the section
 * to _WalkRegistrySection with a command that names _DoRegLink; during an uninstallation the
 * command logs a note and goes on. On the first line, _DoRegLink reads both lines itself and sorts
 * them into the LinkKey and Target roles, then checks them with CheckRoles. It then builds a
 * native machine path for the target and calls CreateRegistryLink. It moves the INF context's Line
 * so the walk resumes after the lines it consumed.
 */
#include "inf/InfFile.h"
#include "inf/RegistryRoot.h"
#include "inf/ops/RegistryCommand.h"
#include "platform/TextConvert.h"

#include <string>

namespace {

// What one of the two lines of a "reglink" section names.
struct LinkRole
{
    VnText root;
    VnText subkey;
};

// Presence of all four fields is checked first, then that both roots name known hives, and only
// then the target's hive. Each failure returns ERROR_INVALID_PARAMETER.
DWORD CheckRoles(const CLogger& log, const LinkRole& link, const LinkRole& target)
{
    if (!link.root || !link.subkey || !target.root || !target.subkey) {
        log.Error("..Invalid Parameters specified in INF for RegLink command - HKEY root or subkey missing");
        return ERROR_INVALID_PARAMETER;
    }
    if (!VnRegistryRootOf(link.root.get()) || !VnRegistryRootOf(target.root.get())) {
        log.Error("..Invalid HKEY ROOT specified in INF for RegLink command");
        return ERROR_INVALID_PARAMETER;
    }
    // A link may only lead into the machine's own keys.
    if (VnRegistryRootOf(target.root.get()) != HKEY_LOCAL_MACHINE) {
        log.Error("..Unsupported HKEY ROOT for link");
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD CInfFile::_ProcessRegLink(const char* section, DWORD installType)
{
    static const VnRegistryCommand command = {
        "_ProcessRegLink", "..Trying to add the registry link specified under [%s]", VN_UNINSTALL,
        "..Trying to add a registry link during an uninstallation. Proceeding anyway...",
        &CInfFile::_DoRegLink};
    return _WalkRegistrySection(command, section, installType);
}

// The section's first two lines, "LinkKey" and "Target" in either order, make one link; the walk
// goes on after the second.
DWORD CInfFile::_DoRegLink(const char*, const char*, ULONG_PTR, INFCONTEXT* line)
{
    m_log.Detail("In CInfFile::_DoRegLink()");
    if (!line) {
        m_log.Error("..Parameters to CInfFile::_DoRegLink() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    // The call for the first line reads both lines, so any call on another line only logs and
    // succeeds.
    if (line->Line != 0) {
        m_log.Warning("..Already processed");
        return ERROR_SUCCESS;
    }
    LinkRole link;
    LinkRole target;
    DWORD result = ERROR_SUCCESS;
    // The loop stops at the first bad line. A repeated role, such as two LinkKey lines, overwrites
    // the first one and leaves Target empty, which CheckRoles then rejects as missing.
    for (DWORD index = 0; index < 2 && result == ERROR_SUCCESS; ++index) {
        // Line is rewritten in place so that _GetStringField reads the chosen line through the
        // same context.
        line->Line = index;
        VnText key = _GetStringField(0, line);
        LinkRole* role = nullptr;
        if (key && _stricmp(key.get(), "LinkKey") == 0)
            role = &link;
        else if (key && _stricmp(key.get(), "Target") == 0)
            role = &target;
        if (!key) {
            m_log.Error("..Missing parameter - RegLink command specification in INF incomplete");
            result = ERROR_INVALID_PARAMETER;
        } else if (!role) {
            m_log.Error("..Invalid Parameter %s in INF specification for RegLink command", key.get());
            result = ERROR_INVALID_PARAMETER;
        } else {
            role->root = _GetStringField(1, line);
            role->subkey = _GetStringField(2, line);
        }
    }
    // A failure is the first line's; otherwise the walk continues after the second.
    line->Line = result == ERROR_SUCCESS ? 1 : 0;
    if (result == ERROR_SUCCESS)
        result = CheckRoles(m_log, link, target);
    if (result != ERROR_SUCCESS)
        return result;

    // CheckRoles has already required HKEY_LOCAL_MACHINE for the target, so a Target subkey of
    // Software\A becomes \registry\machine\Software\A.
    std::string targetPath = std::string("\\registry\\machine\\") + target.subkey.get();
    std::optional<std::wstring> wideLink = VnTryToWide(link.subkey.get(), CP_THREAD_ACP);
    std::optional<std::wstring> wideTarget = VnTryToWide(targetPath, CP_THREAD_ACP);
    // If either path cannot be converted in the thread's code page, the call fails with
    // ERROR_NO_UNICODE_TRANSLATION and no link is attempted.
    result = wideLink && wideTarget
                 ? static_cast<DWORD>(CreateRegistryLink(VnRegistryRootOf(link.root.get()), wideLink->c_str(),
                                                         wideTarget->c_str(),
                                                         VnLinkSystemOf(m_osFacts, m_is64BitWindows)))
                 : static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION);
    if (result != ERROR_SUCCESS)
        m_log.Error("..Unable to create registry link between %s\\%s and %s. Error: %d", link.root.get(),
                    link.subkey.get(), targetPath.c_str(), static_cast<int>(result));
    m_log.Detail("CInfFile::_DoRegLink() returns %d", static_cast<int>(result));
    return result;
}
