#include "cleanup/CleanUpMutex.h"

namespace {
constexpr char kMutexName[] = "8C6EBC6E4F149EBA360E4E1622A32001";
} // namespace

CCleanUpMutex::CCleanUpMutex(const CLogger& log, const char* syncWhat, const char* forWhat,
                             CleanUpMutexWait wait)
    : m_log(log)
{
    m_mutex.Reset(CreateMutexA(nullptr, FALSE, kMutexName));
    if (!m_mutex) {
        m_error = GetLastError() ? GetLastError() : ERROR_INVALID_HANDLE;
        m_log.Error("..There was an error(%lu) in creating the mutex. There cannot be any sync between "
                    "multiple invocations of vninst for this cleanup",
                    m_error);
        return;
    }
    m_log.Detail("..Successfully created a mutex (%x) to sync %s", Id(), syncWhat);
    m_error = Wait(wait);
    if (m_error == ERROR_SUCCESS)
        m_log.Detail("..Current process has gained ownership of mutex %x for %s", Id(), forWhat);
}

// An abandoned mutex is owned all the same: its former owner died, and every list file is
// replaced in one step, so what it left is whole.
DWORD CCleanUpMutex::Wait(CleanUpMutexWait wait)
{
    const DWORD first = wait.longWaitMs < wait.giveUpMs ? wait.longWaitMs : wait.giveUpMs;
    DWORD result = WaitForSingleObject(m_mutex.Get(), first);
    if (result == WAIT_TIMEOUT && first < wait.giveUpMs) {
        // An error line, so that it is written without full logging too.
        m_log.Error("..Another VnInst process has held mutex %x for %lu seconds. Waiting for it up to %lu "
                    "minutes in all",
                    Id(), first / 1000, wait.giveUpMs / 60000);
        result = WaitForSingleObject(m_mutex.Get(), wait.giveUpMs - first);
    }
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        return ERROR_SUCCESS;
    const DWORD error = result == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
    m_log.Error("..Could not gain ownership of mutex %x within %lu seconds. Error: %lu", Id(),
                wait.giveUpMs / 1000, error);
    return error ? error : ERROR_TIMEOUT;
}

CCleanUpMutex::~CCleanUpMutex()
{
    if (!m_mutex)
        return;
    m_log.Detail("..Relinquishing ownership of mutex %x", Id());
    if (Owned())
        ReleaseMutex(m_mutex.Get());
}

unsigned CCleanUpMutex::Id() const
{
    return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_mutex.Get()));
}
