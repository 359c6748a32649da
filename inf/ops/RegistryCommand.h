#pragma once
#include "inf/InfFile.h"
#include "platform/RegistryLink.h"

// What the section handlers of "regobfuscate", "reglink", "delreglink" and "delreg64" differ in.
struct VnRegistryCommand
{
    // The handler's name in its log lines, e.g. "_ProcessRegLink".
    const char* operation;
    // Logged first, with the section name.
    const char* purpose;
    // The install type flag in which the command is unusual, and what is then logged.
    DWORD unusualMode;
    const char* modeWarning;
    CInfFile::LineHandler worker;
};

// The link functions' view of the system, from the script object's OS seams.
VnRegLinkSystem VnLinkSystemOf(VnOsFactsSource osFacts, VnIs64BitWindows is64BitWindows);
