/*
 * Runs every check on a script reading and assembles the final list of findings. When SetupAPI
 * would refuse the file, the list is one "read" finding and no check runs. Otherwise CheckReading
 * runs the checks in a fixed order on one CVnLint. CheckLanguages then repeats them once per
 * localized strings section, keeping only findings the [Strings] reading lacks and tagging them
 * with the sections that cause them. Suppression comments are applied next, and MarkForeign may
 * put a warning first when the file does not look like one of the engine's scripts.
 */
#include "programs/vnlint/checks/Lint.h"

#include "inf/script/MainSections.h"
#include "programs/vnlint/checks/LintContext.h"
#include "programs/vnlint/checks/LintSuppression.h"

#include <algorithm>
#include <unordered_map>

namespace {

std::string RefusalText(const VnScriptReading& reading)
{
    std::string text;
    // One message per known refusal code; any other code is shown as its number.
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
    // The note about the byte-order mark is added to whichever refusal it comes with.
    if (reading.utf8Mark)
        text +=
            "; the file begins with a UTF-8 byte-order mark, which SetupAPI reads as code page 1252 text: "
            "save the script as ANSI (code page 1252) or as UTF-16 with its byte-order mark";
    return text;
}

std::vector<VnFinding> CheckReading(const VnScriptReading& reading, const VnLintOptions& options)
{
    // All checks write into this one CVnLint; the call order sets the order of findings on the
    // same line, which the stable sort by line keeps.
    CVnLint lint(reading, options);
    VnCheckText(lint);
    VnCheckConfiguration(lint);
    VnCheckMainSections(lint);
    VnCheckTargets(lint);
    VnCheckCommandSections(lint);
    VnCheckReferences(lint);
    VnCheckServiceFiles(lint);
    VnCheckScriptPlaces(lint);
    return lint.TakeFindings();
}

// What tells findings apart.
std::string Identity(const VnFinding& finding)
{
    // Line, a severity letter, rule and message: two findings that differ only in suggestion or
    // suppression count as the same. The newline keeps rule and message apart.
    return std::to_string(finding.line) + (finding.severity == VnSeverity::Error ? 'e' : 'w') + finding.rule +
           '\n' + finding.message;
}

// The script as a thread of each language of its localized string sections reads it: a finding the
// [Strings] reading does not have names the sections that cause it.
void CheckLanguages(const VnScriptReading& reading, const VnLintOptions& options,
                    std::vector<VnFinding>& findings)
{
    // Findings below index common come from the [Strings] reading and are never tagged with a
    // section name.
    const size_t common = findings.size();
    std::vector<std::string> causes(common);
    std::unordered_map<std::string, size_t> known;
    for (size_t i = 0; i < common; ++i)
        known.emplace(Identity(findings[i]), i);
    for (const VnScriptSection* section : reading.script.LocalizedStrings()) {
        // Each language checks its own copy, so switching its language leaves the caller's reading
        // and the other languages untouched.
        VnScriptReading localized = reading;
        localized.script.UseLanguage(*CVnScript::LanguageOf(*section));
        const std::string name = "[" + VnShown(section->name) + "]";
        for (VnFinding& finding : CheckReading(localized, options)) {
            // emplace keeps the first index for an identity, so a finding that several languages
            // produce is added once.
            const auto [found, added] = known.emplace(Identity(finding), findings.size());
            if (added) {
                findings.push_back(std::move(finding));
                causes.push_back(name);
            } else if (found->second >= common && !causes[found->second].ends_with(name)) {
                causes[found->second] += ", " + name;
            }
        }
    }
    // Only findings added by a localized reading get " (with ...)" after their message.
    for (size_t i = common; i < findings.size(); ++i)
        findings[i].message += " (with " + causes[i] + ")";
    // stable_sort puts the added findings among the others by line while keeping the check order
    // within a line.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const VnFinding& a, const VnFinding& b) { return a.line < b.line; });
}

// A driver's INF and the like: no configuration, no main section. One line first says so, as what
// follows judges the file by rules it was never written for.
bool LooksForeign(const CVnScript& script)
{
    // Foreign only with no installer_config and no section whose name VnMainSectionBase maps to a
    // main base.
    const std::vector<VnScriptSection>& sections = script.Sections();
    return !script.Find("installer_config") &&
           std::none_of(sections.begin(), sections.end(), [](const VnScriptSection& section) {
               return VnMainSectionBase(section.name) != VnMainBase::None;
           });
}

void MarkForeign(const CVnScript& script, std::vector<VnFinding>& findings)
{
    // Only findings that will be shown are counted, so a foreign-looking file with no shown
    // findings gets no extra warning.
    const size_t shown = static_cast<size_t>(
        std::count_if(findings.begin(), findings.end(), [](const VnFinding& f) { return !f.suppressed; }));
    if (!shown || !LooksForeign(script))
        return;
    findings.insert(
        findings.begin(),
        VnMakeFinding(1, VnSeverity::Warning, "not-engine-script",
                      "no [installer_config] and no Install_ or Uninstall_ section: this does not "
                      "look like a script for the engine (a driver's INF?), and the " +
                          std::to_string(shown) +
                          " findings that follow judge it by rules it was not written for",
                      std::nullopt));
}

} // namespace

const char* VnSeverityName(VnSeverity severity)
{
    return severity == VnSeverity::Error ? "error" : "warning";
}

std::vector<VnFinding> VnLintScript(const VnScriptReading& reading, const VnLintOptions& options)
{
    if (reading.error)
        return {VnMakeFinding(reading.errorLine ? reading.errorLine : 1, VnSeverity::Error, "read",
                              RefusalText(reading), std::nullopt)};
    std::vector<VnFinding> findings = CheckReading(reading, options);
    // Runs before suppressions are applied, so suppression comments cover the findings of every
    // language too.
    CheckLanguages(reading, options, findings);
    VnApplySuppressions(reading.comments, findings);
    // Last, so its count includes the language findings and leaves out the suppressed ones.
    MarkForeign(reading.script, findings);
    return findings;
}
