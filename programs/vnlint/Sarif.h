#pragma once
// Findings as SARIF 2.1.0, the form code-scanning views read: one run of vnlint with its rules, and a
// result per finding at its file and line (suppressed ones marked as suppressed in the source).
#include "programs/vnlint/Output.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Paths become URIs relative to base (the current folder), with '/' and percent-escapes.
std::string VnFindingsSarif(const std::vector<VnFileFindings>& files, std::string_view version,
                            const std::filesystem::path& base);
