/*
 * Filters the system's restart queue to the entries touching one folder, converting each wide path
 * to the ANSI code page.
 */
#include "support/RestartQueue.h"

#include "platform/RestartQueue.h"
#include "platform/TextConvert.h"

#include <windows.h>

namespace VnTest {
namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && _strnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

} // namespace

std::vector<RestartOperation> QueuedRestartOperationsUnder(const std::string& folder)
{
    // The trailing backslash keeps a sibling such as C:\a\bc from matching folder C:\a\b; the
    // comparison ignores case.
    const std::string prefix = folder + "\\";
    std::vector<RestartOperation> mine;
    for (const VnRestartOperation& queued : VnQueuedRestartOperations()) {
        RestartOperation operation{VnFromWide(queued.source, CP_ACP), VnFromWide(queued.destination, CP_ACP)};
        if (StartsWithNoCase(operation.first, prefix) || StartsWithNoCase(operation.second, prefix))
            mine.push_back(operation);
    }
    return mine;
}

} // namespace VnTest
