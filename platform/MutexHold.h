#pragma once
#include <windows.h>

// Owns a mutex for its own lifetime when the wait gets it (an abandoned mutex counts: its former owner
// died, not the data). Without it the holder's work goes on unserialised.
class CMutexHold
{
public:
    CMutexHold(HANDLE mutex, DWORD waitMs)
    {
        DWORD wait = mutex ? WaitForSingleObject(mutex, waitMs) : WAIT_FAILED;
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
            m_mutex = mutex;
    }
    CMutexHold(const CMutexHold&) = delete;
    CMutexHold& operator=(const CMutexHold&) = delete;
    ~CMutexHold()
    {
        if (m_mutex)
            ReleaseMutex(m_mutex);
    }
    bool Owned() const { return m_mutex != nullptr; }

private:
    HANDLE m_mutex = nullptr;
};
