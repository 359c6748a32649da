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

// Takes the last operation that names path (any case, as source or destination) back out of the
// system's queue, as SetupAPI queued it for a file in use a moment ago; its source is deleted when it is
// a temporary file beside path (a copy's new bytes). 0, ERROR_NOT_FOUND when no operation names path,
// or the error of rewriting the queue.
unsigned long VnWithdrawRestartOperation(const std::wstring& path);

// Whether an operation deletes, replaces or moves away this very path (any case).
bool VnRestartQueueNames(const std::vector<VnRestartOperation>& queue, const std::wstring& path);

// While one lives, the process's lookups (VnRestartQueueHolds) share one reading of the queue: taken at
// the first lookup, kept current with what the process queues itself (VnNoteRestartOperation), and
// answered from an index instead of a scan, so a run's cost does not grow with files x queue length.
// Runs nest (a script's sub-scripts, their threads) and share it; it goes with the last one. What
// another process queues after the reading is not seen. The run relies on this: the first lookup
// comes after the run has its product to itself (the engine's other runs of it wait for the product's
// mutex), and other products queue work for their own files; one that queues work for a file both
// share could do so after a lookup made at that file's own time just as well.
class CVnRestartQueueRun
{
public:
    CVnRestartQueueRun();
    ~CVnRestartQueueRun();
    CVnRestartQueueRun(const CVnRestartQueueRun&) = delete;
    CVnRestartQueueRun& operator=(const CVnRestartQueueRun&) = delete;
};

// Whether the queue deletes, replaces or moves away this very path (any case); read afresh when no
// run lives.
bool VnRestartQueueHolds(const std::wstring& path);

// Every restart-time move or deletion the process queues reports itself here (paths as MoveFileEx took
// them; an empty destination deletes), so a reading taken earlier still holds.
void VnNoteRestartOperation(const std::wstring& source, const std::wstring& destination);

// What this thread queues for the restart while one lives (the innermost one when they nest): the
// deletions a tree or wildcard deletion could not do in place go to the system's queue, which nothing
// here logs, so the caller that can log asks for them.
class CVnRestartQueueWatch
{
public:
    CVnRestartQueueWatch();
    ~CVnRestartQueueWatch();
    CVnRestartQueueWatch(const CVnRestartQueueWatch&) = delete;
    CVnRestartQueueWatch& operator=(const CVnRestartQueueWatch&) = delete;

    const std::vector<VnRestartOperation>& Queued() const { return m_queued; }

private:
    friend void VnNoteRestartOperation(const std::wstring& source, const std::wstring& destination);
    CVnRestartQueueWatch* m_outer;
    std::vector<VnRestartOperation> m_queued;
};

// Tests: the reader of the system's queue behind VnRestartQueueHolds (VnQueuedRestartOperations at
// first); returns the previous one.
using VnRestartQueueReader = std::vector<VnRestartOperation> (*)();
VnRestartQueueReader VnSetRestartQueueReader(VnRestartQueueReader reader);
