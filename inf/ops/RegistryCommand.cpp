/*
 * Shares the parameter checks and logging of the registry-section commands and derives the system
 * view their link functions use. _WalkRegistrySection only logs and validates; every line of the
 * section goes to the worker named in the VnRegistryCommand through _BrowseSection.
 */
#include "inf/ops/RegistryCommand.h"

#include "platform/OsInfo.h"

DWORD CInfFile::_WalkRegistrySection(const VnRegistryCommand& command, const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::%s()", command.operation);
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::%s() are invalid", command.operation);
        return ERROR_INVALID_PARAMETER;
    }
    // The purpose text is a format string with one slot, filled with the section name.
    m_log.Detail(command.purpose, section);
    // The commands do the same work in either mode.
    if (installType & command.unusualMode)
        m_log.Warning("%s", command.modeWarning);
    DWORD result = _BrowseSection(section, command.worker, installType);
    m_log.Detail("CInfFile::%s() returns %d", command.operation, static_cast<int>(result));
    return result;
}

VnRegLinkSystem VnLinkSystemOf(VnOsFactsSource osFacts, VnIs64BitWindows is64BitWindows)
{
    VnOsSectionFacts facts;
    // The facts source is asked first; only when it yields nothing does IsVistaOrLater decide.
    // Major version 6 or above counts as Vista or later.
    bool vistaOrLater = osFacts(&facts) ? facts.major >= 6 : IsVistaOrLater();
    return {vistaOrLater, is64BitWindows()};
}
