// "createservice" and "createservice2": a service section's first line defines the service, the lines
// after it set its recovery, description and command line.
#include "programs/vnlint/checks/LintCommands.h"
#include "inf/script/ScriptText.h"

#include "inf/ops/ServiceDefinition.h"
#include "inf/ops/ServiceRecovery.h"
#include "inf/script/Nearest.h"

namespace {

// Counts the characters of the field's text against the limit and reports a field-limit error only
// when it is over; a text of exactly limit characters passes.
void CheckText(CVnLint& lint, const VnScriptLine& line, size_t index, size_t limit, std::string_view what)
{
    const std::string text = lint.Text(line, index);
    if (text.size() > limit)
        lint.Error(line.number, "field-limit",
                   std::string(what) + " (field " + std::to_string(index) + ") has " +
                       std::to_string(text.size()) + " characters; the engine takes at most " +
                       std::to_string(limit) + " and fails the line");
}

void CheckNumber(CVnLint& lint, const VnScriptLine& line, size_t index, std::string_view what)
{
    const std::string text = lint.Text(line, index);
    // An empty field draws no number error, so optional numeric fields may be left blank.
    if (text.empty())
        return;
    // When the text is not read exactly, the message shows both the value the engine reads anyway
    // and the text as VnWriteDecimal renders it.
    const VnScriptNumber number = VnReadScriptNumber(text);
    if (!number.exact)
        lint.Error(line.number, "number",
                   std::string(what) + " '" + VnShown(text) +
                       "' is no signed decimal number: the engine reads " + std::to_string(number.value) +
                       " (" + VnWriteDecimal(text, true) + ")");
}

// The service manager takes an account as DOMAIN\user, .\user, user@domain or LocalSystem.
bool IsAccountName(std::string_view account)
{
    return account.find_first_of("\\@") != std::string_view::npos ||
           VnSameIgnoringCase(account, "LocalSystem");
}

// A ',' ends the field: a second dependency becomes the account. A ';' or ',' in quotes makes one name.
void CheckDependencies(CVnLint& lint, const VnScriptLine& line)
{
    const std::string dependencies = lint.Text(line, 7);
    const std::string account = lint.Text(line, 8);
    // Both fields must be filled and the account must not look like one. For example, field 7
    // "Tcpip" and field 8 "Dhcp" draw an error suggesting "Tcpip#Dhcp".
    if (!dependencies.empty() && !account.empty() && !IsAccountName(account))
        lint.Error(line.number, "service",
                   "'" + VnShown(account) +
                       "' in field 8 is read as the account, which is no DOMAIN\\user or LocalSystem: "
                       "CreateService fails; separate dependencies with '#' in field 7 (write " +
                       VnShown(dependencies) + "#" + VnShown(account) + ")");
    // Only the first ',' or ';' is named in the message. A line can draw both this error and the
    // account error above.
    const size_t separator = dependencies.find_first_of(",;");
    if (separator != std::string::npos)
        lint.Error(line.number, "service",
                   "the dependencies (field 7) '" + VnShown(dependencies) + "' name one service with a '" +
                       dependencies[separator] +
                       "' in it, which the service manager does not find: separate dependencies with '#'");
}

void CheckDefinition(CVnLint& lint, const VnScriptLine& line)
{
    VnCheckFields(lint, line, "service definition",
                  {"the service's binary", "the service name", "the display name"}, 8);
    // Fields are checked by index: 1 and 2 are names, 3 to 5 numbers, 6 the group and 8 the
    // account. Field 7 is checked apart, because its limit is in bytes of the list built from it,
    // not characters.
    CheckText(lint, line, 1, kVnServiceNameChars, "the service name");
    CheckText(lint, line, 2, kVnServiceNameChars, "the display name");
    CheckNumber(lint, line, 3, "the desired access");
    CheckNumber(lint, line, 4, "the service type");
    CheckNumber(lint, line, 5, "the start type");
    CheckText(lint, line, 6, kVnServiceFieldChars, "the load order group");
    CheckText(lint, line, 8, kVnServiceFieldChars, "the account");
    std::string dependencies;
    // Only the success of the conversion matters here; the built list itself is not used
    // afterwards.
    if (!VnDependencyMultiString(lint.Text(line, 7), dependencies))
        lint.Error(line.number, "field-limit",
                   "the dependencies (field 7) take more than " + std::to_string(kVnServiceDependencyBytes) +
                       " bytes as a list: the engine fails the line");
    // The dependency checks run whether or not the byte limit was exceeded, so a long list can
    // draw both errors.
    CheckDependencies(lint, line);
}

const char* OutcomeText(VnRecoveryOutcome outcome)
{
    // Changed is the only success outcome and yields an empty text; CheckRecovery never asks for
    // it.
    switch (outcome) {
    case VnRecoveryOutcome::MissingAction:
        return "needs three action types (fields 1 to 3)";
    case VnRecoveryOutcome::BadActionType:
        return "has an action type other than 0 (none), 1 (restart the service), 2 (restart the computer) "
               "or 3 (run a command)";
    case VnRecoveryOutcome::MissingField:
        return "lacks a field it needs";
    case VnRecoveryOutcome::CommandTooLong:
        return "makes a command longer than the service manager's 259 characters";
    case VnRecoveryOutcome::OutOfRange:
        return "gives a negative time or one beyond 32 bits of seconds or milliseconds";
    case VnRecoveryOutcome::Changed:
        break;
    }
    return "";
}

// The recovery lines are applied to a record as the engine applies them to the service's.
void CheckRecovery(CVnLint& lint, const VnScriptLine& line, VnServiceLineKind kind, const std::string& key)
{
    VnServiceLineFields fields;
    // The key sits in field 0, so fields[i] takes field i + 1. Copying stops at whichever ends
    // first, the array or the line's values.
    for (size_t i = 0; i < fields.size() && i < lint.Values(line); ++i)
        fields[i] = lint.Text(line, i + 1);
    // A fresh record for every line judges each line alone, not against earlier lines of the
    // section.
    VnRecoveryRecord record;
    const VnRecoveryOutcome outcome = VnApplyRecoveryLine(kind, fields, record);
    if (outcome != VnRecoveryOutcome::Changed)
        lint.Error(line.number, "service", key + " " + OutcomeText(outcome) + ": the engine fails the line");
    // The fields of a ProgramsToRun line are not read as numbers. Every other recovery line has
    // fields 1 to 3 checked, as far as it has them.
    if (kind != VnServiceLineKind::ProgramsToRun)
        for (size_t i = 1; i <= lint.Values(line) && i <= 3; ++i)
            CheckNumber(lint, line, i, key);
}

void CheckExtraLine(CVnLint& lint, const VnScriptLine& line)
{
    const std::string key = lint.Text(line, 0);
    const VnServiceLineKind kind = VnClassifyServiceLine(key);
    switch (kind) {
    // An unknown key gets a suggestion from the six keys the switch handles. Returning here skips
    // every further check of the line.
    case VnServiceLineKind::Unsupported: {
        lint.Error(line.number, "service",
                   "'" + VnShown(key) +
                       "' is no service parameter: the engine fails the line and the section stops here",
                   VnNearestName(key, {"FAILURES", "PROGRAMSTORUN", "RESETFAILCOUNTAFTERDAYS",
                                       "RESTARTSERVICEAFTERMINUTES", "DescDLL", "CommandLine"}));
        return;
    }
    case VnServiceLineKind::Description:
        // For example, "DescDLL=foo.dll" warns because it lacks a resource id, while
        // "DescDLL=default" in any case does not.
        if (!lint.Has(line, 2) && !VnSameIgnoringCase(lint.Text(line, 1), "default"))
            lint.Warning(
                line.number, "service",
                "DescDLL takes a DLL and a string resource id, or 'default': the display name becomes "
                "the description");
        // This runs after the warning too; an empty or missing field 2 is skipped by CheckNumber.
        CheckNumber(lint, line, 2, "the string resource id");
        return;
    case VnServiceLineKind::CommandLine:
        if (!lint.Has(line, 1))
            lint.Warning(line.number, "service", "CommandLine without arguments appends nothing");
        return;
    // The remaining kinds are the recovery lines.
    default:
        CheckRecovery(lint, line, kind, key);
        return;
    }
}

} // namespace

void VnCheckServiceSection(CVnLint& lint, const VnNamedSection& named)
{
    const std::vector<VnScriptLine>& lines = named.section.lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The first line is checked as the definition whether the section installs or uninstalls.
        // Later lines are checked only when installing, and an empty section checks nothing.
        if (i == 0)
            CheckDefinition(lint, lines[i]);
        else if (named.installs)
            CheckExtraLine(lint, lines[i]);
    }
}
