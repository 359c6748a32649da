#include "programs/vnlint/checks/Lint.h"

#include "programs/vnlint/checks/LintContext.h"

namespace {

std::string RefusalText(const VnScriptReading& reading)
{
    std::string text;
    switch (reading.error) {
    case kVnInfExpectedSectionName:
        text =
            "text before the first section: SetupAPI refuses such a file unless it has a [Strings] section";
        break;
    case kVnInfBadSectionNameLine:
        text = "a section name without its ']' on the line: SetupAPI refuses the file";
        break;
    case kVnInfSectionNameTooLong:
        text = "a section name longer than 255 characters: SetupAPI refuses the file";
        break;
    case kVnInfWrongStyle:
        text =
            "no [Version] section with Signature=\"$Windows NT$\" (or $Chicago$): SetupAPI refuses the file";
        break;
    default:
        text = "SetupAPI refuses the file (error " + std::to_string(reading.error) + ")";
        break;
    }
    if (reading.utf8Mark)
        text +=
            "; the file begins with a UTF-8 byte-order mark, which SetupAPI reads as code page 1252 text: "
            "save the script as ANSI (code page 1252) or as UTF-16 with its byte-order mark";
    return text;
}

} // namespace

std::vector<VnFinding> VnLintScript(const VnScriptReading& reading, const VnLintOptions& options)
{
    if (reading.error)
        return {{reading.errorLine ? reading.errorLine : 1, VnSeverity::Error, RefusalText(reading), "read"}};
    CVnLint lint(reading, options);
    VnCheckText(lint);
    VnCheckConfiguration(lint);
    VnCheckMainSections(lint);
    VnCheckTargets(lint);
    VnCheckCommandSections(lint);
    VnCheckReferences(lint);
    VnCheckServiceFiles(lint);
    return lint.TakeFindings();
}
