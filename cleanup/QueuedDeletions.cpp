/*
 * Runs a deletion while watching the system's restart rename queue and logs each item queued for
 * deletion at restart.
 */
#include "cleanup/QueuedDeletions.h"

#include "platform/RestartQueue.h"
#include "platform/TextConvert.h"

BOOL VnDeleteLoggingQueued(const CLogger& log, VnTreeDeletion deletion, const char* path, BOOL recursive)
{
    CVnRestartQueueWatch queued;
    const BOOL deleted = deletion(path, recursive);
    // Saved first because the logging below may change the last error, which is restored for the
    // caller.
    const DWORD error = GetLastError();
    for (const VnRestartOperation& operation : queued.Queued())
        if (operation.destination.empty())
            log.Error("..%s could not be deleted now: the system deletes it at the next restart "
                      "(PendingFileRenameOperations)",
                      VnFromWide(operation.source, CP_THREAD_ACP).c_str());
    SetLastError(error);
    return deleted;
}
