#include "inf/InfFile.h"
#include "platform/FilePrimitives.h"
#include "platform/RestartQueue.h"
#include "platform/TextConvert.h"

// The system's restart queue has no call to take an entry back: what an earlier run queued for a file
// this run placed or kept (its deletion by an uninstallation, an older replacement) would run at the
// restart and undo this run. Its own copy goes to the end of the queue instead, so the restart ends
// with it.
bool CInfFile::_OutlastQueuedRestartWork(const std::string& content, const std::string& target)
{
    if (!VnRestartQueueHolds(VnToWide(target, CP_ACP)))
        return false;
    if (!MoveFileOnRestart(content.c_str(), target.c_str(), FALSE)) {
        m_log.Error("..An earlier run queued work for %s at the restart, and its copy from %s could not be "
                    "queued after it (Error: %d)",
                    target.c_str(), content.c_str(), static_cast<int>(GetLastError()));
        SetResult(VNINF_FAILURE);
        return true;
    }
    m_log.Error("REBOOT REQUIRED: an earlier run queued work for \"%s\" at the restart; this run's copy is "
                "queued after it",
                target.c_str());
    SetResult(VNINF_REBOOT_REQUIRED);
    return true;
}
