/*
 * Runs the child scripts listed in a section, one at a time, in two line forms. Each line builds a
 * request, runs the child and folds what the child placed, its journal and its result into this
 * script's state before the next line is read.
 */
#include "inf/ops/SubInf.h"

DWORD CInfFile::_ProcessInfs(const char* section, DWORD installType)
{
    return _WalkSubInfs(section, installType, "_ProcessInfs", static_cast<LineHandler>(&CInfFile::_RunInf));
}

DWORD CInfFile::_ProcessInfsUpdated(const char* section, DWORD installType)
{
    return _WalkSubInfs(section, installType, "_ProcessInfsUpdated",
                        static_cast<LineHandler>(&CInfFile::_RunInfUpdated));
}

DWORD CInfFile::_WalkSubInfs(const char* section, DWORD installType, const char* name, LineHandler handler)
{
    m_log.Detail("In CInfFile::%s()", name);
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::%s() are invalid", name);
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to find the number of the sub INFs to progress");
    // The line count is only used to split progress; a count of 0 or -1 is logged but the section
    // is still browsed.
    LONG count = m_setupApi->GetLineCount(m_hInf, section);
    if (count == 0 || count == -1)
        m_log.Warning("..Warning! There are no entries or too many entries to process in the [%s] section",
                      section);
    // Gives each child an equal slice of this command's progress share, based on the count just
    // read.
    VnProgress::BeginSubInfs(m_progress, count);
    m_log.Detail("..Progress information for each sub INF will be reported in increments of %u",
                 static_cast<unsigned>(m_progress.subInfShare));
    m_log.Detail("..Trying to run sub INFs under section [%s]", section);
    DWORD result = _BrowseSection(section, handler, installType);
    m_log.Detail("CInfFile::%s() returns %d", name, static_cast<int>(result));
    return result;
}

DWORD CInfFile::_RunInf(const char* key, const char* value, ULONG_PTR installType, INFCONTEXT*)
{
    return _RunSubInfLine(VnSubInfForm::RunInf, "_RunInf", key, value, static_cast<DWORD>(installType));
}

DWORD CInfFile::_RunInfUpdated(const char* key, const char* value, ULONG_PTR installType, INFCONTEXT*)
{
    return _RunSubInfLine(VnSubInfForm::RunInf2, "_RunInfUpdated", key, value,
                          static_cast<DWORD>(installType));
}

// One child, created, run and released within its line.
DWORD CInfFile::_RunSubInfLine(VnSubInfForm form, const char* name, const char* key, const char* value,
                               DWORD installType)
{
    m_log.Detail("In CInfFile::%s()", name);
    if (!key || !*key || !value || !*value) {
        m_log.Error("Parameters to CInfFile::%s() are invalid", name);
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to run execute sub-inf %s. Destination path (if specified): %s", key, value);
    // The form decides how the request is built from the line's key and value; the two entry
    // points differ only in it.
    const VnSubInfRequest request = _MakeSubInfRequest(form, key, value, installType);
    bool created = false;
    std::vector<std::string> installed;
    CVnRunJournal journal;
    const DWORD childResult = _RunSubInf(m_log, request, &created, installed, journal);
    // Items the child placed are added to this script's own list, after those already placed.
    m_placedItems.insert(m_placedItems.end(), installed.begin(), installed.end());
    m_journal.Append(journal);
    // The child's code is folded into this script's result whether or not the line itself fails.
    SetResult(childResult);
    // Without a created child there is no child result worth logging, only the line's own outcome
    // below.
    if (created)
        m_log.Detail("..Sub-Inf (%s) execution returns %d", request.path.c_str(),
                     static_cast<int>(childResult));
    // An uninstallation never fails on a child: its code only raises this script's result.
    DWORD result = VnSubInfFailed(installType, childResult) ? ERROR_INSTALL_FAILURE : ERROR_SUCCESS;
    m_log.Detail("CInfFile::%s() returns %d", name, static_cast<int>(result));
    return result;
}
