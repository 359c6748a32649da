#pragma once
// The lines that tell what became of an item of restart work: recorded in the cleanup list, refused,
// withdrawn, left to the system's rename queue, carried out at boot. Free of <windows.h>.
#include "programs/vnlog/reader/LogReport.h"

#include <optional>
#include <string>
#include <string_view>

struct VnRestartLine
{
    VnRestartStep step;
    std::string item;
    std::string detail; // the entry's kind, or why
};

// In the cleanup service's run (cleanupService) the removal of an entry it handled is no withdrawal.
std::optional<VnRestartLine> ReadRestartLine(std::string_view text, bool cleanupService = false);

// A step that is no failure of the run, though the engine writes it as an error so that the log keeps
// it without full logging.
bool IsRestartNotice(VnRestartStep step);

// "queued in the cleanup list", "withdrawn", ...
const char* RestartStepName(VnRestartStep step);
