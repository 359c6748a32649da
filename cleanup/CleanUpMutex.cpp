#include "cleanup/CleanUpMutex.h"

namespace {
constexpr char kMutexName[] = "8C6EBC6E4F149EBA360E4E1622A32001";
constexpr DWORD kWaitMs = 1000;
} // namespace

CCleanUpMutex::CCleanUpMutex(const CLogger& log, const char* syncWhat, const char* forWhat) : m_log(log)
{
    m_mutex.Reset(CreateMutexA(nullptr, FALSE, kMutexName));
    if (!m_mutex) {
        m_log.Warning("..There was an error(%lu) in creating the mutex. There will not be any sync between "
                      "multiple invocations of vninst for this cleanup",
                      GetLastError());
        return;
    }
    m_log.Detail("..Successfully created a mutex (%x) to sync %s", Id(), syncWhat);
    // An abandoned mutex is owned all the same; its former owner died, not its data.
    const DWORD wait = WaitForSingleObject(m_mutex.Get(), kWaitMs);
    m_owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    if (m_owned)
        m_log.Detail("..Current process has gained ownership of mutex %x for %s", Id(), forWhat);
    else
        m_log.Warning("..Could not gain ownership of mutex %x within %lu ms. Going on without sync", Id(),
                      kWaitMs);
}

CCleanUpMutex::~CCleanUpMutex()
{
    if (!m_mutex)
        return;
    m_log.Detail("..Relinquishing ownership of mutex %x", Id());
    if (m_owned)
        ReleaseMutex(m_mutex.Get());
}

unsigned CCleanUpMutex::Id() const
{
    return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_mutex.Get()));
}
