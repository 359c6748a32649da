#pragma once
#include "log/Logger.h"
#include "platform/Handles.h"

// The session-local mutex that guards merging into a list file and the cleanup run. Waiting is
// bounded to one second and never fatal: without the lock the work still goes on.
class CCleanUpMutex
{
public:
    // syncWhat and forWhat complete the log lines: ("merge", "executing merge").
    CCleanUpMutex(const CLogger& log, const char* syncWhat, const char* forWhat);
    CCleanUpMutex(const CCleanUpMutex&) = delete;
    CCleanUpMutex& operator=(const CCleanUpMutex&) = delete;
    ~CCleanUpMutex();

    bool Owned() const { return m_owned; }

private:
    unsigned Id() const;

    const CLogger& m_log;
    CHandle m_mutex;
    bool m_owned = false;
};
