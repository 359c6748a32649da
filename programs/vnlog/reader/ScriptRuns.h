#pragma once
// The runs of script objects and of the cleanup service, read from their logs' lines. Free of
// <windows.h>.
#include "programs/vnlog/reader/LogReport.h"

// Every run of a script object in the lines of its log (stream: the log's entries in order).
std::vector<VnScriptRun> ReadScriptRuns(const std::string& script, const std::vector<VnEntry>& entries,
                                        const std::vector<VnEntryIndex>& stream);
// Every run of the cleanup service in the lines of the "Cleanup" log.
std::vector<VnCleanupRun> ReadCleanupRuns(const std::vector<VnEntry>& entries,
                                          const std::vector<VnEntryIndex>& stream);
// "item=kind" of a line that records an entry of the cleanup list.
std::optional<std::string> QueuedCleanupEntry(std::string_view text);
// The failure a logged Failed_Inf line (entry index) reports.
std::optional<VnFailure> LoggedFailure(std::string_view text, VnEntryIndex index);
