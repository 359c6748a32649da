/*
 * Runs the "permissions" command: _ProcessPermissions walks the section through _BrowseSection,
 * and each line reaches _GrantEntry by way of _GrantPermissions. A value equal to the path grants
 * read and execute to everyone, "1" grants full control, and "2" reads the following parameter
 * lines into a VnSidGrant for GrantSid. Parameter lines are taken by advancing the caller's
 * INFCONTEXT, and _SkipPermissionParameters advances past them the same way when the path does not
 * exist.
 */
#include "inf/InfFile.h"

#include "inf/ops/AccessRights.h"
#include "inf/ops/PermissionText.h"
#include "platform/Path.h"

#include <cstring>
#include <vector>

DWORD CInfFile::_ProcessPermissions(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_ProcessPermissions()");
    if (!section || !*section || !installType) {
        m_log.Error("Parameters to CInfFile::_ProcessPermissions() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to set permissions to files or folders listed under [%s]", section);
    // Uninstalling is only logged; the section is still walked.
    if (installType & VN_UNINSTALL)
        m_log.Warning("..Trying to set permissions during an uninstallation. Proceeding anyway...");
    DWORD result = _BrowseSection(section, &CInfFile::_GrantPermissions, installType);
    m_log.Detail("CInfFile::_ProcessPermissions() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_GrantPermissions(const char* key, const char* value, ULONG_PTR, INFCONTEXT* line)
{
    m_log.Detail("In CInfFile::_GrantPermissions()");
    DWORD result = _GrantEntry(key, value, line);
    m_log.Detail("CInfFile::_GrantPermissions() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_GrantEntry(const char* path, const char* value, INFCONTEXT* line)
{
    if (!path || !*path || !value || !*value || !line) {
        m_log.Error("..Parameters to CInfFile::_GrantPermissions() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    const bool isFolder = VnPath::IsDirectory(path);
    // A folder is never also tested as a file, so at most one of the two is true.
    const bool isFile = !isFolder && VnPath::IsFile(path);
    if (!isFolder && !isFile) {
        m_log.Warning("..%s is neither a directory, nor a file.", path);
        // The entry's parameter lines are not entries of their own.
        if (strcmp(value, "2") == 0)
            _SkipPermissionParameters(line);
        // A path that does not exist does not fail the section: the entry is skipped with a
        // warning.
        return ERROR_SUCCESS;
    }
    m_log.Detail(isFolder ? "..Trying to set permissions on folder %s"
                          : "..Trying to set permissions on file %s",
                 path);
    CVnPermissionsHelper helper(m_log,
                                m_securityFunctions ? *m_securityFunctions : AdvapiSecurityFunctions());
    DWORD granted = ERROR_SUCCESS;
    // Tested before "1" and "2", so a path literally named "1" with value "1" gets read and
    // execute, not full control.
    if (_stricmp(value, path) == 0) {
        m_log.Detail(isFolder ? "..Folder %s and all subfolders will be granted following permissions: "
                                "Admins->Full Control. EveryOne->Read-only and execute"
                              : "..File %s will be granted following permissions: Admins->Full Control. "
                                "EveryOne->Read-only and execute",
                     path);
        granted = helper.GrantEveryone(path, isFolder, kVnReadAndExecute, isFile);
    } else if (strcmp(value, "1") == 0) {
        m_log.Detail(isFolder ? "..Folder %s and all subfolders will be granted following permissions: "
                                "Admins->Full Control. EveryOne->Full Control"
                              : "..File %s will be granted following permissions: Admins->Full Control. "
                                "EveryOne->Full Control",
                     path);
        granted = helper.GrantEveryone(path, isFolder, kVnFullControl, isFile);
    } else if (strcmp(value, "2") == 0) {
        m_log.Detail(isFolder
                         ? "..Folder %s and all subfolders will be granted following specific permissions: %s"
                         : "..File %s will be granted following specific permissions: %s",
                     path, value);
        VnSidGrant grant;
        // Unlike a failed grant, bad or missing parameters fail the entry with their error.
        DWORD result = _ReadPermissionParameters(path, line, grant);
        if (result != ERROR_SUCCESS)
            return result;
        granted = helper.GrantSid(path, grant, isFile, isFolder);
    } else {
        m_log.Error("..Unknown value \"%s\" used in folder %s permission specification", value, path);
        return ERROR_INVALID_PARAMETER;
    }
    // A failed grant is logged; it does not fail the entry.
    if (granted != ERROR_SUCCESS)
        m_log.Warning("..Could not set all permissions on %s. ErrorCode: %u", path,
                      static_cast<unsigned>(granted));
    return ERROR_SUCCESS;
}

DWORD CInfFile::_ReadPermissionParameters(const char* path, INFCONTEXT* line, VnSidGrant& grant)
{
    // next starts as a copy so that a failed FindNextLine leaves line untouched.
    INFCONTEXT next = *line;
    VnText key;
    if (m_setupApi->FindNextLine(line, &next))
        key = _GetStringField(0, &next);
    // No line after the entry, or no key read from it, means no parameters were given.
    if (!key) {
        m_log.Error("..No parameters are specified under the permission command section when setting "
                    "permissions for %s",
                    path);
        return ERROR_INVALID_PARAMETER;
    }
    while (key && next.Line <= kVnLastPermissionParameterLine) {
        VnParameterStatus status = _TakePermissionParameter(key.get(), &next, grant);
        // A line that is not a parameter ends the list without being taken, so the section walk
        // handles it as an entry.
        if (status == VnParameterStatus::NotAParameter)
            break;
        if (status == VnParameterStatus::BadNumber || status == VnParameterStatus::TooManySubAuthorities) {
            // The failure is recorded at the line that holds the bad value.
            *line = next;
            m_log.Error(
                "..Parameter line %s has a value that is not a decimal number in range, or more than %u "
                "values, when setting permissions for %s",
                key.get(), static_cast<unsigned>(kVnMaxSubAuthorities), path);
            return ERROR_INVALID_PARAMETER;
        }
        // The section walk goes on after the last parameter line taken.
        *line = next;
        // When no line follows, key becomes null and the loop ends.
        key = m_setupApi->FindNextLine(&next, &next) ? _GetStringField(0, &next) : nullptr;
    }
    // Both an identifier authority and at least one sub-authority are required; ALLOWED and DENIED
    // lines alone do not make a grant.
    if (!grant.hasAuthority) {
        m_log.Error("..Did not specify authentication identifier when setting permissions for %s", path);
        return ERROR_INVALID_PARAMETER;
    }
    if (grant.subAuthorityCount == 0) {
        m_log.Error("..Did not specify at least one RID when setting permissions for %s", path);
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

VnParameterStatus CInfFile::_TakePermissionParameter(const char* key, INFCONTEXT* line, VnSidGrant& grant)
{
    std::vector<VnText> owned;
    std::vector<const char*> fields;
    // Field 0 is the key, so the values are fields 1 through count; owned keeps each string alive
    // while fields points into it.
    for (DWORD index = 1, count = m_setupApi->GetFieldCount(line); index <= count; ++index) {
        owned.push_back(_GetStringField(index, line));
        fields.push_back(owned.back().get());
    }
    VnParameterStatus status = TakePermissionParameter(key, fields, grant);
    // A parameter without values is taken with only a warning.
    if (status == VnParameterStatus::TakenWithoutValue)
        m_log.Warning(_stricmp(key, "ALLOWED") == 0 ? "..Did not specify allowed list"
                                                    : "..Did not specify denied list");
    return status;
}

void CInfFile::_SkipPermissionParameters(INFCONTEXT* line)
{
    // ignored only lets TakePermissionParameter classify the key; with no fields passed, nothing
    // read here is kept.
    VnSidGrant ignored;
    INFCONTEXT next = *line;
    // Uses the same line bound as _ReadPermissionParameters, and line is advanced to each skipped
    // line so the walk resumes after them.
    while (m_setupApi->FindNextLine(&next, &next) && next.Line <= kVnLastPermissionParameterLine) {
        VnText key = _GetStringField(0, &next);
        if (!key || TakePermissionParameter(key.get(), {}, ignored) == VnParameterStatus::NotAParameter)
            break;
        *line = next;
    }
}
