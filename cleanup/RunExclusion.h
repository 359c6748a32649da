#pragma once
#include "cleanup/CleanUpMutex.h"
#include "log/Logger.h"
#include "platform/Handles.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// Runs that must not overlap. An installation and an uninstallation of one product at once would each
// undo half of what the other did; the cleanup service's run after a restart deletes what the list
// names, the installer folder too when the last product went, and with it the list and the engine copy
// of any run going on meanwhile.
//
// A run that an engine run started (a program of its script that runs the engine again, or a program
// of the cleanup list) goes on under its parent's hold: the names of the holds are handed down through
// the environment, each with an inherited handle to its mutex that proves it.

// Engine runs and the cleanup run exclude each other as readers and a writer do: each engine run holds
// one of a set of the engine's mutexes for its whole run, and the cleanup run holds them all.
class CRunSlots
{
public:
    explicit CRunSlots(const CVnObjectNames& names = VnEngineObjectNames()) : m_names(names) {}
    CRunSlots(const CRunSlots&) = delete;
    CRunSlots& operator=(const CRunSlots&) = delete;
    ~CRunSlots();

    // An engine run: one slot, waiting while the cleanup run holds them all. 0, or
    // ERROR_INSTALL_ALREADY_RUNNING past the bound or when another account made a slot's name; any
    // other failure is logged and the run goes on.
    DWORD AcquireOne(const CLogger& log, CleanUpMutexWait wait = CleanUpMutexWait());
    // The cleanup run: every slot, once no engine run holds one. 0, ERROR_TIMEOUT past the bound, or
    // the error that kept the slots from being opened.
    DWORD AcquireAll(const CLogger& log, CleanUpMutexWait wait = CleanUpMutexWait());

private:
    DWORD Open(const CLogger& log);
    DWORD Wait(const CLogger& log, const std::vector<HANDLE>& handles, BOOL all, CleanUpMutexWait wait,
               DWORD& index);
    DWORD AcquireTwins(const CLogger& log, BOOL all, CleanUpMutexWait wait, ULONGLONG start);
    void ReleaseOwned();

    const CVnObjectNames& m_names;
    std::vector<CHandle> m_slots;
    // The slots' twins (null where there is none): an engine run holds one of them too, the cleanup
    // run all.
    std::vector<CHandle> m_twins;
    std::vector<HANDLE> m_owned;
};

// Held for the whole run of one product (by AppID).
class CProductRun
{
public:
    explicit CProductRun(const CVnObjectNames& names = VnEngineObjectNames()) : m_names(names) {}

    // 0 when this run may go on; ERROR_INSTALL_ALREADY_RUNNING when another held on past the bound, or
    // when another account made the product's name.
    DWORD Acquire(const CLogger& log, const std::string& appId, CleanUpMutexWait wait = CleanUpMutexWait());
    // Lets the next run of the product go on; also what the end of the object does.
    void Release() { m_mutex.reset(); }

private:
    const CVnObjectNames& m_names;
    std::optional<CCleanUpMutex> m_mutex;
};

// The handles that prove this process's holds, for the programs it starts to inherit
// (platform/InheritedHandles.h).
std::vector<HANDLE> HeldRunHandles();
