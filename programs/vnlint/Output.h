#pragma once
// What vnlint prints: findings for people (gcc style, one per line) or for programs (JSON), and the
// main sections each system runs.
#include "programs/vnlint/checks/Lint.h"
#include "inf/script/MainSections.h"

#include <string>
#include <vector>

struct VnFileFindings
{
    std::string path;
    std::vector<VnFinding> findings;
};

// "PATH:LINE: error|warning: MESSAGE [rule]" lines; suppressed findings are left out.
std::string VnFindingsText(const std::vector<VnFileFindings>& files);
// {"version":...,"summary":{"errors":n,"warnings":n,"suppressed":n},"findings":[{"file":...,"line":...,
// "severity":"error"|"warning","message":...,"rule":...[,"suggestion":...]}, ...]}; suppressed findings
// are counted, not listed.
std::string VnFindingsJson(const std::vector<VnFileFindings>& files, std::string_view version);

// One line per system: architecture, version, install section, uninstall section ("-" for none).
std::string VnTargetsText(const std::vector<VnTargetSections>& targets);
// [{"arch":"x64","version":"10.0","install":"Install_NT","uninstall":null}, ...]
std::string VnTargetsJson(const std::vector<VnTargetSections>& targets);
