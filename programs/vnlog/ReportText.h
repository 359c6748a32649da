#pragma once
// vnlog's three ways of showing a report: text for a support engineer's terminal, JSON for
// dashboards and deployment tools, one self-contained HTML page.
#include "LogInputs.h"
#include "programs/vnlog/reader/LogReport.h"

#include <string>
#include <vector>

struct VnReportContext
{
    std::vector<std::string> given; // the paths vnlog was given
    std::vector<VnInputProblem> problems;
};

std::string FormatTextReport(const VnLogReport& report, const VnReportContext& context);
std::string FormatJsonReport(const VnLogReport& report, const VnReportContext& context);
std::string FormatHtmlReport(const VnLogReport& report, const VnReportContext& context);

// Shared by the three.
bool RunFailed(const VnRun& run);
std::string RunTitle(const VnRun& run);
std::string ExitCodeText(uint32_t code); // "3 (VNINF_FAILURE)"
std::string Duration(VnLogTime seconds); // "<1 s", "42 s", "3 min 5 s"
std::string FileAndLine(const VnLogReport& report, VnEntryIndex index);
extern const char* const kWithoutFullLogging;
extern const char* const kNoCleanupServiceLogged;
