#pragma once
#include <string>
#include <vector>

// One file operation the system carries out at the next restart, as MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT queued it: full paths without the "\??\" prefix; an empty destination
// deletes the source.
struct VnRestartOperation
{
    std::wstring source;
    std::wstring destination;
};

// The queue (PendingFileRenameOperations, then PendingFileRenameOperations2) in the order the restart
// runs it; empty when there is none or it cannot be read.
std::vector<VnRestartOperation> VnQueuedRestartOperations();

// The operations of a REG_MULTI_SZ value's strings, taken in pairs; a trailing string without its pair
// is dropped.
std::vector<VnRestartOperation> VnParseRestartOperations(const std::vector<std::wstring>& strings);

// Whether an operation deletes, replaces or moves away this very path (any case).
bool VnRestartQueueNames(const std::vector<VnRestartOperation>& queue, const std::wstring& path);
