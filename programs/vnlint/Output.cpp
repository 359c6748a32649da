#include "programs/vnlint/Output.h"

#include "inf/script/ScriptText.h"
#include "programs/vnlint/Json.h"

#include <algorithm>

namespace {

const char* SeverityName(VnSeverity severity)
{
    return severity == VnSeverity::Error ? "error" : "warning";
}

std::string Version(const VnSectionTarget& target)
{
    return std::to_string(target.major) + "." + std::to_string(target.minor);
}

std::string Padded(std::string text, size_t width)
{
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
    for (const VnFileFindings& file : files)
        for (const VnFinding& finding : file.findings)
            out += file.path + ":" + std::to_string(finding.line) + ": " + SeverityName(finding.severity) +
                   ": " + finding.message + " [" + finding.rule + "]\n";
    return out;
}

std::string VnFindingsJson(const std::vector<VnFileFindings>& files)
{
    std::string out = "[";
    bool first = true;
    for (const VnFileFindings& file : files)
        for (const VnFinding& finding : file.findings) {
            out += first ? "\n" : ",\n";
            first = false;
            out += "{\"file\":" + VnJsonString(file.path) + ",\"line\":" + std::to_string(finding.line) +
                   ",\"severity\":\"" + SeverityName(finding.severity) +
                   "\",\"message\":" + VnJsonString(finding.message) +
                   ",\"rule\":" + VnJsonString(finding.rule) + "}";
        }
    return out + "\n]\n";
}

std::string VnTargetsText(const std::vector<VnTargetSections>& targets)
{
    std::string out;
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
        out += "{\"arch\":\"" + std::string(VnArchitectureName(row.target->architecture)) +
               "\",\"version\":\"" + Version(*row.target) +
               "\",\"install\":" + (row.install ? VnJsonString(SectionName(row.install)) : "null") +
               ",\"uninstall\":" + (row.uninstall ? VnJsonString(SectionName(row.uninstall)) : "null") + "}";
    }
    return out + "\n]\n";
}
