#include "cleanup/CleanUpMutex.h"

#include "platform/LastError.h"

namespace {
constexpr const char* kListMutex = "8C6EBC6E4F149EBA360E4E1622A32001";
// Engines before the engine's own names: the global one, and the session-local one of the first.
const std::vector<std::string> kEarlierListMutexes = {std::string("Global\\") + kListMutex, kListMutex};
} // namespace

CHandle MakeTwinMutex(const CLogger& log, const CVnObjectNames& names, const std::string& leaf,
                      BOOL initialOwner, bool* existed)
{
    CHandle twin;
    std::string refusal;
    const DWORD error = names.MakeTwin(leaf, initialOwner, twin, refusal, existed);
    if (!refusal.empty())
        log.Error("..The mutex %s beside the engine's namespace is not the engine's: %s. The namespace "
                  "alone holds other runs off",
                  names.TwinName(leaf).c_str(), refusal.c_str());
    else if (error != ERROR_SUCCESS)
        log.Error("..Unable to open the mutex %s beside the engine's namespace. Error: %lu",
                  names.TwinName(leaf).c_str(), error);
    return twin;
}

CCleanUpMutex::CCleanUpMutex(const CLogger& log, const char* syncWhat, const char* forWhat,
                             CleanUpMutexWait wait, const std::vector<std::string>& leaves,
                             const CVnObjectNames& names)
    : m_log(log)
{
    if ((m_error = Create(leaves.empty() ? std::vector<std::string>{kListMutex} : leaves, names)) != 0) {
        m_mutexes.clear();
        return;
    }
    if (leaves.empty())
        OpenEarlier(names);
    m_log.Detail("..Successfully created a mutex (%x) to sync %s", Id(), syncWhat);
    m_error = Acquire(wait);
    if (m_error == ERROR_SUCCESS)
        m_log.Detail("..Current process has gained ownership of mutex %x for %s", Id(), forWhat);
}

// A name another account made is never waited on: its maker could hold every run off, or release it
// under ours.
DWORD CCleanUpMutex::Create(const std::vector<std::string>& leaves, const CVnObjectNames& names)
{
    for (const std::string& leaf : leaves) {
        std::string refusal;
        CHandle mutex;
        if (const DWORD error = names.MakeMutex(leaf, FALSE, mutex, refusal)) {
            if (refusal.empty())
                m_log.Error(
                    "..There was an error(%lu) in creating the mutex. There cannot be any sync between "
                    "multiple invocations of vninst for this cleanup",
                    error);
            else
                m_log.Error("..The mutex %s is not the engine's: %s. Nothing that needs it is done",
                            names.FullName(leaf).c_str(), refusal.c_str());
            return error;
        }
        m_mutexes.push_back(std::move(mutex));
        if (CHandle twin = MakeTwinMutex(m_log, names, leaf)) {
            if (m_mutexes.size() == 1)
                m_firstTwin = twin.Get();
            m_mutexes.push_back(std::move(twin));
        }
    }
    return ERROR_SUCCESS;
}

// Held only while they exist: an earlier engine that runs made them.
void CCleanUpMutex::OpenEarlier(const CVnObjectNames& names)
{
    for (const std::string& name : kEarlierListMutexes) {
        if (name == names.FullName(kListMutex) || (names.IsPrivate() && name == names.TwinName(kListMutex)))
            continue;
        std::string refusal;
        CHandle mutex;
        const DWORD error = VnOpenEarlierMutex(name, mutex, refusal);
        if (mutex)
            m_mutexes.push_back(std::move(mutex));
        else if (!refusal.empty())
            m_log.Error("..Not waiting for mutex %s of earlier engines: %s", name.c_str(), refusal.c_str());
        else if (error != ERROR_SUCCESS)
            m_log.Error("..Could not open mutex %s of earlier engines. Error: %lu", name.c_str(), error);
    }
}

// Both within one bound: the long-wait line comes once, after the first figure in all.
DWORD CCleanUpMutex::Acquire(CleanUpMutexWait wait)
{
    const DWORD giveUp = wait.giveUpMs;
    const DWORD first = wait.longWaitMs < giveUp ? wait.longWaitMs : giveUp;
    m_start = GetTickCount64();
    m_giveUpMs = giveUp;
    for (; m_owned < m_mutexes.size(); ++m_owned) {
        const DWORD spent = static_cast<DWORD>(GetTickCount64() - m_start);
        const DWORD left = spent < giveUp ? giveUp - spent : 0;
        const DWORD firstLeft = spent < first ? first - spent : 0;
        if (const DWORD error = Wait(m_mutexes[m_owned].Get(), firstLeft, left))
            return error;
    }
    return ERROR_SUCCESS;
}

// An abandoned mutex is owned all the same: its former owner died, and every list file is
// replaced in one step, so what it left is whole.
DWORD CCleanUpMutex::Wait(HANDLE mutex, DWORD first, DWORD giveUp)
{
    DWORD result = WaitForSingleObject(mutex, first);
    if (result == WAIT_TIMEOUT && first < giveUp) {
        // An error line, so that it is written without full logging too; once for both mutexes.
        if (!m_toldLongWait)
            m_log.Error(
                "..Another VnInst process has held mutex %x for %lu seconds. Waiting for it up to %lu "
                "minutes in all",
                Id(), static_cast<unsigned long>((GetTickCount64() - m_start) / 1000),
                static_cast<unsigned long>(m_giveUpMs / 60000));
        m_toldLongWait = true;
        result = WaitForSingleObject(mutex, giveUp - first);
    }
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        return ERROR_SUCCESS;
    const DWORD error = result == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
    m_log.Error("..Could not gain ownership of mutex %x within %lu seconds. Error: %lu", Id(),
                static_cast<unsigned long>((GetTickCount64() - m_start) / 1000), error);
    return error ? error : ERROR_TIMEOUT;
}

CCleanUpMutex::~CCleanUpMutex()
{
    if (m_mutexes.empty())
        return;
    m_log.Detail("..Relinquishing ownership of mutex %x", Id());
    while (m_owned > 0)
        ReleaseMutex(m_mutexes[--m_owned].Get());
}

unsigned CCleanUpMutex::Id() const
{
    return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_mutexes[0].Get()));
}
