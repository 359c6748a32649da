#pragma once
// Deletions that go to the system's rename queue instead of happening now: a tree or wildcard deletion
// queues what it cannot delete in place, and says so only through CVnRestartQueueWatch.
#include "log/Logger.h"

#include <windows.h>

// DeleteDirectoryTree, DeleteMatchingFiles, VnDeleteDirectoryA, or a seam of theirs.
using VnTreeDeletion = BOOL (*)(const char* path, BOOL recursive);

// Runs the deletion and writes an error line (kept without full logging) for every item it left to the
// rename queue. The deletion's result, with its last error.
BOOL VnDeleteLoggingQueued(const CLogger& log, VnTreeDeletion deletion, const char* path, BOOL recursive);
