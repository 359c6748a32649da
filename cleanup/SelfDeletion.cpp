/*
 * Schedules the given executable for deletion at the next restart. When its parent folder's name
 * starts with the cleanup service's folder mark, the folder is also removed through the caller's
 * deleteTree. Each step is logged, and a failed step does not stop the next.
 */
#include "cleanup/SelfDeletion.h"

#include "cleanup/CleanUpServiceText.h"
#include "log/Logger.h"
#include "platform/FilePrimitives.h"
#include "platform/Path.h"

void VnDeleteSelf(const std::string& executable, BOOL (*deleteTree)(const char* folder, BOOL recursive))
{
    CLogger log("Common");
    log.Detail("In DeleteSelf()");
    // An empty name is logged as ERROR_FILE_NOT_FOUND, and nothing is removed.
    if (executable.empty()) {
        log.Error("..Could not get current module file name to delete self. Error: %d",
                  static_cast<int>(ERROR_FILE_NOT_FOUND));
        log.Detail("DeleteSelf() returns");
        return;
    }
    log.Detail("..Got current module filename: %s", executable.c_str());
    // The service's copy has its access cut down, which some systems show as read-only; the restart
    // would then keep it.
    SetFileAttributesA(executable.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (MoveFileOnRestart(executable.c_str(), nullptr, TRUE))
        log.Detail("..Successfully set up file %s for deletion after reboot", executable.c_str());
    else
        log.Error("..There was an error setting up file %s for deletion", executable.c_str());
    const std::string folder(VnPath::Parent(executable));
    // The name check keeps deleteTree away from any folder other than a cleanup service's own.
    if (VnPath::FileName(folder).starts_with(VnCleanUpServiceText::kFolderMark) &&
        !deleteTree(folder.c_str(), TRUE))
        log.Error("..There was an error cleaning up containing folder for %s", executable.c_str());
    log.Detail("DeleteSelf() returns");
}
