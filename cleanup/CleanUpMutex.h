#pragma once
#include "log/Logger.h"
#include "platform/EngineObjects.h"
#include "platform/Handles.h"

#include <string>
#include <vector>

// How long merging into a list file or the cleanup run waits for the one that holds the list:
// a merge of the largest lists takes seconds, so minutes mean its holder hangs. A wait longer
// than the first figure is logged.
struct CleanUpMutexWait
{
    DWORD longWaitMs = 10 * 1000;
    DWORD giveUpMs = 10 * 60 * 1000;
};

// The twin of one of the engine's names (platform/EngineObjects.h), or null where there is none. One
// that cannot be used is left with a log line: the namespace alone then holds other runs off.
CHandle MakeTwinMutex(const CLogger& log, const CVnObjectNames& names, const std::string& leaf,
                      BOOL initialOwner = FALSE, bool* existed = nullptr);

// The mutex that guards merging into a list file and the cleanup run. Whoever cannot own it must
// not touch the machine-wide list: a merge without it can drop the entries another process is
// writing at the same moment. It is one of the engine's own names (platform/EngineObjects.h), which
// the cleanup service in session 0 and engines in users' sessions share, and only SYSTEM and
// Administrators may open it; its twin in Global\ is held beside it. The names earlier engines used (in
// Global\ and session-local) are held too when they exist; one that another account made is left alone with a
// log line.
//
// The same wait guards whole runs under other names of the engine (leaves, taken in their order): a
// run of a product excludes other runs of the same product.
class CCleanUpMutex
{
public:
    // syncWhat and forWhat complete the log lines: ("merge", "executing merge").
    CCleanUpMutex(const CLogger& log, const char* syncWhat, const char* forWhat,
                  CleanUpMutexWait wait = CleanUpMutexWait(), const std::vector<std::string>& leaves = {},
                  const CVnObjectNames& names = VnEngineObjectNames());
    CCleanUpMutex(const CCleanUpMutex&) = delete;
    CCleanUpMutex& operator=(const CCleanUpMutex&) = delete;
    ~CCleanUpMutex();

    bool Owned() const { return m_error == ERROR_SUCCESS; }
    // 0 when owned; the creation error (ERROR_ACCESS_DENIED when another account made the name), or
    // ERROR_TIMEOUT after the give-up bound.
    DWORD Error() const { return m_error; }
    // The first of the names, to hand down to the runs this one starts; null when not owned.
    HANDLE First() const { return Owned() ? m_mutexes[0].Get() : nullptr; }
    // The first name's twin, handed down beside it; null when not owned or there is none.
    HANDLE FirstTwin() const { return Owned() ? m_firstTwin : nullptr; }

private:
    DWORD Create(const std::vector<std::string>& leaves, const CVnObjectNames& names);
    void OpenEarlier(const CVnObjectNames& names);
    DWORD Acquire(CleanUpMutexWait wait);
    DWORD Wait(HANDLE mutex, DWORD first, DWORD giveUp);
    unsigned Id() const;

    const CLogger& m_log;
    // Each of the engine's own followed by its twin, then those of earlier engines: every holder takes
    // them in that order.
    std::vector<CHandle> m_mutexes;
    HANDLE m_firstTwin = nullptr;
    size_t m_owned = 0;
    ULONGLONG m_start = 0;
    DWORD m_giveUpMs = 0;
    bool m_toldLongWait = false;
    DWORD m_error = ERROR_SUCCESS;
};
