#pragma once
#include <string>
#include <utility>
#include <vector>

namespace VnTest {

// (source, destination) as full paths without the "\??\" prefix; deletions have an empty destination.
using RestartOperation = std::pair<std::string, std::string>;

// The system's restart queue (PendingFileRenameOperations) entries whose source or destination lies
// in the folder, in queue order.
std::vector<RestartOperation> QueuedRestartOperationsUnder(const std::string& folder);

} // namespace VnTest
