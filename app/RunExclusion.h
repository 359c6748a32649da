#pragma once
#include "cleanup/CleanUpMutex.h"
#include "log/Logger.h"

#include <windows.h>

#include <optional>
#include <string>

// Runs that must not overlap. An installation and an uninstallation of one product at once would each
// undo half of what the other did; a run that starts while the cleanup service carries out the list
// after a restart would have its own list and engine copy deleted with the installer folder.

// Waits while a cleanup run holds the list. 0, or ERROR_INSTALL_ALREADY_RUNNING when it held on past
// the bound; any other failure is logged and left to the merge, which takes the same mutex.
DWORD VnWaitForCleanUpRun(const CLogger& log);

// Held for the whole run of one product (by AppID). A run started by one that holds it (a program of
// the script that runs the engine for the same product) goes on under its parent's hold: it inherits
// the names of the holds through its environment.
class CProductRun
{
public:
    // 0 when this run may go on; ERROR_INSTALL_ALREADY_RUNNING when another held on past the bound.
    DWORD Acquire(const CLogger& log, const std::string& appId, CleanUpMutexWait wait = CleanUpMutexWait());

private:
    std::optional<CCleanUpMutex> m_mutex;
};
