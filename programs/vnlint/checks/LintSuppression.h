#pragma once
// Findings the script's own "vnlint: ignore" comments silence. Windows-free.
#include "programs/vnlint/checks/Lint.h"

#include <vector>

// Marks the findings the comments silence and adds one for each name in them that no rule has; keeps
// the findings ordered by line.
void VnApplySuppressions(const std::vector<VnScriptComment>& comments, std::vector<VnFinding>& findings);
