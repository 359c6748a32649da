#include "inf/InfFile.h"

#include <new>

DWORD CInfFile::_BrowseSection(const char* section, LineHandler handler, ULONG_PTR context)
{
    m_log.Detail("In CInfFile::_BrowseSection()");
    if (!m_hInf || m_hInf == INVALID_HANDLE_VALUE || !section || !*section || !handler) {
        m_log.Error("Parameters to CInfFile::_BrowseSection() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Browsing section [%s]", section);
    LONG count = m_setupApi->GetLineCount(m_hInf, section);
    if (count == 0 || count == -1) {
        m_log.Warning("There are no entries in this section");
        return ERROR_SUCCESS;
    }
    DWORD result = ERROR_SUCCESS;
    for (DWORD index = 0; index < static_cast<DWORD>(count);) {
        INFCONTEXT line = {};
        if (!m_setupApi->GetLineByIndex(m_hInf, section, index, &line)) {
            DWORD error = GetLastError();
            m_log.Error("SetupGetLineByIndex(%s) failed for index %d. ErrorCode: %u", section,
                        static_cast<int>(index), static_cast<unsigned>(error));
            // A failed read must not pass for a walked section.
            return error ? error : ERROR_INVALID_DATA;
        }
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
        // The line context tells where the line lies; one that does not move forward would loop for ever.
        DWORD next = line.Line + 1;
        index = next > index ? next : index + 1;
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
