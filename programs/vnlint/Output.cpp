/*
 * Formats lint findings, and the sections chosen per target, each both as text for people and as
 * JSON. Suppressed findings are left out of both finding outputs; the JSON counts them in its
 * summary instead. Section names go through the same code page 1252 to UTF-8 conversion as the
 * dump.
 */
#include "programs/vnlint/Output.h"

#include "inf/script/ScriptText.h"
#include "programs/vnlint/Json.h"

#include <algorithm>

namespace {

std::string Version(const VnSectionTarget& target)
{
    // Major and minor joined by a dot, as "10.0" for major 10 and minor 0.
    return std::to_string(target.major) + "." + std::to_string(target.minor);
}

std::string Padded(std::string text, size_t width)
{
    // Pads with spaces to width but never cuts longer text, so a long value pushes the following
    // columns right.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

std::string SectionName(const VnScriptSection* section)
{
    return section ? VnCp1252ToUtf8(VnToCp1252(section->name)) : std::string();
}

} // namespace

std::string VnFindingsText(const std::vector<VnFileFindings>& files)
{
    std::string out;
    // One line per shown finding, as "path:line: severity: message [rule]"; with none the text is
    // empty.
    for (const VnFileFindings& file : files)
        for (const VnFinding& finding : file.findings)
            if (!finding.suppressed)
                out += file.path + ":" + std::to_string(finding.line) + ": " +
                       VnSeverityName(finding.severity) + ": " + finding.message + " [" + finding.rule +
                       "]\n";
    return out;
}

std::string VnFindingsJson(const std::vector<VnFileFindings>& files, std::string_view version)
{
    std::string findings;
    size_t errors = 0;
    size_t warnings = 0;
    size_t suppressed = 0;
    for (const VnFileFindings& file : files)
        for (const VnFinding& finding : file.findings) {
            if (finding.suppressed) {
                ++suppressed;
                continue;
            }
            // Every severity other than Error is counted as a warning.
            ++(finding.severity == VnSeverity::Error ? errors : warnings);
            // Each finding starts on its own line; with none the array prints as "[" and a newline
            // before "]".
            findings += findings.empty() ? "\n" : ",\n";
            findings +=
                "{\"file\":" + VnJsonString(file.path) + ",\"line\":" + std::to_string(finding.line) +
                ",\"severity\":\"" + VnSeverityName(finding.severity) +
                "\",\"message\":" + VnJsonString(finding.message) +
                ",\"rule\":" + VnJsonString(finding.rule) +
                (finding.suggestion.empty() ? "" : ",\"suggestion\":" + VnJsonString(finding.suggestion)) +
                "}";
        }
    return "{\"version\":" + VnJsonString(version) + ",\"summary\":{\"errors\":" + std::to_string(errors) +
           ",\"warnings\":" + std::to_string(warnings) + ",\"suppressed\":" + std::to_string(suppressed) +
           "},\"findings\":[" + findings + "\n]}\n";
}

std::string VnTargetsText(const std::vector<VnTargetSections>& targets)
{
    std::string out;
    // Columns of width 4, 5, 15 and 24 for architecture, version, system and install section; a
    // missing section shows as "-".
    for (const VnTargetSections& row : targets)
        out += Padded(std::string(VnArchitectureName(row.target->architecture)), 4) + " " +
               Padded(Version(*row.target), 5) + " " + Padded(std::string(row.target->system), 15) +
               " install: " + Padded(row.install ? SectionName(row.install) : "-", 24) +
               " uninstall: " + (row.uninstall ? SectionName(row.uninstall) : "-") + "\n";
    return out;
}

std::string VnTargetsJson(const std::vector<VnTargetSections>& targets)
{
    std::string out = "[";
    for (size_t i = 0; i < targets.size(); ++i) {
        const VnTargetSections& row = targets[i];
        out += i ? ",\n" : "\n";
        // The rows carry architecture, version and both sections but not the system; a missing
        // section is JSON null rather than "-".
        out += "{\"arch\":\"" + std::string(VnArchitectureName(row.target->architecture)) +
               "\",\"version\":\"" + Version(*row.target) +
               "\",\"install\":" + (row.install ? VnJsonString(SectionName(row.install)) : "null") +
               ",\"uninstall\":" + (row.uninstall ? VnJsonString(SectionName(row.uninstall)) : "null") + "}";
    }
    return out + "\n]\n";
}
