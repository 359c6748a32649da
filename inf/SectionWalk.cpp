#include "inf/InfFile.h"

#include <new>

namespace {

bool SameSection(const INFCONTEXT& a, const INFCONTEXT& b)
{
    return a.CurrentInf == b.CurrentInf && a.Section == b.Section;
}

// A handler may move the context over lines it consumed; one moved back or elsewhere is not followed.
// The next line must lie further on: a context that does not move forward would loop for ever.
bool NextLine(CVnSetupAPI& setupApi, const INFCONTEXT& walked, INFCONTEXT& line)
{
    if (!SameSection(line, walked) || line.Line < walked.Line)
        line = walked;
    INFCONTEXT next = line;
    if (!setupApi.FindNextLine(&line, &next))
        return false;
    if (SameSection(next, line) && next.Line <= line.Line)
        return false;
    line = next;
    return true;
}

} // namespace

// The section is looked up by name once; the line context then walks it, so a long section costs
// no lookup per line.
DWORD CInfFile::_BrowseSection(const char* section, LineHandler handler, ULONG_PTR context)
{
    m_log.Detail("In CInfFile::_BrowseSection()");
    if (!m_hInf || m_hInf == INVALID_HANDLE_VALUE || !section || !*section || !handler) {
        m_log.Error("Parameters to CInfFile::_BrowseSection() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Browsing section [%s]", section);
    INFCONTEXT line = {};
    if (!m_setupApi->FindFirstLine(m_hInf, section, nullptr, &line)) {
        m_log.Warning("There are no entries in this section");
        return ERROR_SUCCESS;
    }
    DWORD result = ERROR_SUCCESS;
    for (bool more = true; more;) {
        const INFCONTEXT walked = line;
        VnText key = _GetStringField(0, &line);
        VnText value = _GetStringField(1, &line);
        m_log.Detail("..Entry is %s=%s or just %s. Calling handler", key ? key.get() : "(null)",
                     value ? value.get() : "(null)", key ? key.get() : "(null)");
        result = (this->*handler)(key.get(), value.get(), context, &line);
        m_log.Detail("..Handler returned: %d", static_cast<int>(result));
        if (result != ERROR_SUCCESS) {
            if (m_failedLine < 0 && m_failedSection.empty()) {
                m_failedLine = static_cast<LONG>(line.Line);
                m_failedSection = section;
            }
            break;
        }
        more = NextLine(*m_setupApi, walked, line);
    }
    // What the section recorded reaches the list now: a run that dies later keeps it.
    if (m_cleanup)
        m_cleanup->Commit();
    m_log.Detail("CInfFile::_BrowseSection() returns %d", static_cast<int>(result));
    return result;
}

VnText CInfFile::_GetStringField(DWORD index, INFCONTEXT* line)
{
    if (!line) {
        m_log.Error("Parameters to CInfFile::_GetStringField() invalid: context parameter is NULL. Error.");
        return nullptr;
    }
    DWORD required = 0;
    if (!m_setupApi->GetStringField(line, index, nullptr, 0, &required) || required == 0) {
        m_log.Warning("SetupGetStringField() failed to get required buffer size for index %d. ErrorCode: %u",
                      static_cast<int>(index), static_cast<unsigned>(GetLastError()));
        return nullptr;
    }
    VnText text(new (std::nothrow) char[required]());
    if (!text) {
        m_log.Critical("FATAL. Not enough memory");
        return nullptr;
    }
    if (!m_setupApi->GetStringField(line, index, text.get(), required, nullptr) || !text[0]) {
        m_log.Warning("SetupGetStringField() failed to get line for index %d. ErrorCode: %u",
                      static_cast<int>(index), static_cast<unsigned>(GetLastError()));
        return nullptr;
    }
    text[required - 1] = '\0';
    m_log.Detail("_GetStringField(%d) returning %s", static_cast<int>(index), text.get());
    return text;
}
