#include "cleanup/RunExclusion.h"

#include "platform/EngineObjects.h"
#include "platform/LastError.h"
#include "platform/WriteJudge.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace {

// The holds of this process and of the runs that started it, separated by '|': each the leaf name of
// a mutex, '=', and the value of the handle to it that the run started with inherited.
constexpr const char* kHeldRunsVariable = "VNINST_HELD_RUNS";
constexpr char kSeparator = '|';
constexpr char kHandleMark = '=';
// Engine runs at once before one more waits for a slot; WaitForMultipleObjects takes at most 64.
constexpr int kRunSlotCount = 32;
constexpr const char* kRunSlotsHold = "VnInstRunSlots";

std::string SlotName(int index)
{
    return std::string(kRunSlotsHold) + "_" + std::to_string(index);
}

// A kernel object name has no backslash after its namespace, and AppIDs differ in case only by accident.
std::string ProductMutexName(std::string appId)
{
    std::transform(appId.begin(), appId.end(), appId.begin(),
                   [](unsigned char c) { return c == '\\' ? '_' : static_cast<char>(std::toupper(c)); });
    return ("VnInstProduct_" + appId).substr(0, MAX_PATH - 1 - std::string("Global\\").size());
}

std::string HeldRuns()
{
    std::vector<char> value(GetEnvironmentVariableA(kHeldRunsVariable, nullptr, 0) + 1);
    const DWORD length =
        GetEnvironmentVariableA(kHeldRunsVariable, value.data(), static_cast<DWORD>(value.size()));
    return length < value.size() ? std::string(value.data(), length) : std::string();
}

std::optional<HANDLE> HandleValue(std::string_view text)
{
    UINT_PTR value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return reinterpret_cast<HANDLE>(value);
}

// The variable is the user's to set: an elevated run inherits the environment unelevated code of the
// same user writes. Only a handle this process holds to the very object proves the hold, and only while
// the object is owned: a program started under the hold may outlive the run that held it.
// A parent in a namespace that has split from this run's proves its hold by its twin, which must be the
// engine's.
bool HoldsHandleTo(const CVnObjectNames& names, const std::string& leaf, HANDLE handed)
{
    const std::string handedName = VnMutexKernelName(handed);
    if (handedName.empty() || !VnMutexOwnedNow(handed))
        return false;
    CHandle own(OpenMutexA(SYNCHRONIZE, FALSE, names.FullName(leaf).c_str()));
    if (own && VnMutexKernelName(own.Get()) == handedName)
        return true;
    if (!names.IsPrivate())
        return false;
    CHandle twin(OpenMutexA(SYNCHRONIZE | READ_CONTROL, FALSE, names.TwinName(leaf).c_str()));
    return twin && VnMutexKernelName(twin.Get()) == handedName && VnJudgeObjectOwner(twin.Get()).Allowed();
}

// fn(leaf, handle) for each hold named with a handle value, until it answers true.
template <class Fn> bool ForEachHold(Fn fn)
{
    const std::string held = HeldRuns();
    std::string_view rest = held;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find(kSeparator), rest.size());
        const std::string_view entry = rest.substr(0, end);
        const size_t mark = entry.rfind(kHandleMark);
        const std::optional<HANDLE> handle =
            mark == std::string_view::npos ? std::nullopt : HandleValue(entry.substr(mark + 1));
        if (handle && fn(std::string(entry.substr(0, mark)), *handle))
            return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

bool HeldByParent(const CVnObjectNames& names, const std::string& leaf)
{
    return ForEachHold([&](const std::string& held, HANDLE handle) {
        return held == leaf && HoldsHandleTo(names, leaf, handle);
    });
}

// What this process starts from now on inherits the hold and the handle that proves it.
void HandDown(const std::string& leaf, HANDLE mutex)
{
    if (!SetHandleInformation(mutex, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return;
    const std::string entry = leaf + kHandleMark + std::to_string(reinterpret_cast<UINT_PTR>(mutex));
    const std::string held = HeldRuns();
    SetEnvironmentVariableA(kHeldRunsVariable, (held.empty() ? entry : held + kSeparator + entry).c_str());
}

std::vector<HANDLE> Handles(const std::vector<CHandle>& owned)
{
    std::vector<HANDLE> handles;
    for (const CHandle& handle : owned)
        handles.push_back(handle.Get());
    return handles;
}

} // namespace

CRunSlots::~CRunSlots()
{
    ReleaseOwned();
}

void CRunSlots::ReleaseOwned()
{
    for (HANDLE slot : m_owned)
        ReleaseMutex(slot);
    m_owned.clear();
}

DWORD CRunSlots::Open(const CLogger& log)
{
    if (!m_slots.empty())
        return ERROR_SUCCESS;
    for (int i = 0; i < kRunSlotCount; ++i) {
        std::string refusal;
        m_slots.emplace_back();
        if (const DWORD error = m_names.MakeMutex(SlotName(i), FALSE, m_slots.back(), refusal)) {
            if (refusal.empty())
                log.Error("..Unable to open the run slot %s. Error: %lu",
                          m_names.FullName(SlotName(i)).c_str(), error);
            else
                log.Critical(
                    "The run slot %s is not the engine's: %s. Nothing was done; run this again later",
                    m_names.FullName(SlotName(i)).c_str(), refusal.c_str());
            m_slots.clear();
            m_twins.clear();
            return error;
        }
        m_twins.push_back(MakeTwinMutex(log, m_names, SlotName(i)));
    }
    return ERROR_SUCCESS;
}

// An abandoned slot is owned all the same: its holder died, and the cleanup list it may have been
// writing is replaced in one step.
DWORD CRunSlots::Wait(const CLogger& log, const std::vector<HANDLE>& handles, BOOL all, CleanUpMutexWait wait,
                      DWORD& index)
{
    const DWORD count = static_cast<DWORD>(handles.size());
    const DWORD first = std::min(wait.longWaitMs, wait.giveUpMs);
    DWORD result = WaitForMultipleObjects(count, handles.data(), all, first);
    if (result == WAIT_TIMEOUT && first < wait.giveUpMs) {
        log.Error(
            all ? "..Engine runs have gone on for %lu seconds. The cleanup run waits for them up to %lu "
                  "minutes in all"
                : "..Every run slot has been held for %lu seconds (by the cleanup run after a restart, or "
                  "by as many engine runs). Waiting up to %lu minutes in all",
            static_cast<unsigned long>(first / 1000), static_cast<unsigned long>(wait.giveUpMs / 60000));
        result = WaitForMultipleObjects(count, handles.data(), all, wait.giveUpMs - first);
    }
    if (result < WAIT_OBJECT_0 + count)
        index = result - WAIT_OBJECT_0;
    else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count)
        index = result - WAIT_ABANDONED_0;
    else
        return result == WAIT_TIMEOUT ? ERROR_TIMEOUT : VnLastErrorOr(ERROR_INVALID_HANDLE);
    return ERROR_SUCCESS;
}

// After the slots, within the same bound: one twin for an engine run, all of them for the cleanup run.
DWORD CRunSlots::AcquireTwins(const CLogger& log, BOOL all, CleanUpMutexWait wait, ULONGLONG start)
{
    std::vector<HANDLE> twins;
    for (const CHandle& twin : m_twins)
        if (twin)
            twins.push_back(twin.Get());
    if (twins.empty())
        return ERROR_SUCCESS;
    const DWORD spent = static_cast<DWORD>(std::min<ULONGLONG>(GetTickCount64() - start, wait.giveUpMs));
    wait.giveUpMs -= spent;
    wait.longWaitMs = wait.longWaitMs > spent ? wait.longWaitMs - spent : 0;
    DWORD index = 0;
    if (const DWORD error = Wait(log, twins, all, wait, index))
        return error;
    if (all)
        m_owned.insert(m_owned.end(), twins.begin(), twins.end());
    else
        m_owned.push_back(twins[index]);
    return ERROR_SUCCESS;
}

DWORD CRunSlots::AcquireOne(const CLogger& log, CleanUpMutexWait wait)
{
    if (!m_owned.empty())
        return ERROR_SUCCESS;
    if (HeldByParent(m_names, SlotName(0))) {
        log.Detail("..The cleanup run that started this one holds the runs");
        return ERROR_SUCCESS;
    }
    if (const DWORD error = Open(log))
        return error == ERROR_ACCESS_DENIED ? ERROR_INSTALL_ALREADY_RUNNING : ERROR_SUCCESS;
    const ULONGLONG start = GetTickCount64();
    DWORD index = 0;
    DWORD error = Wait(log, Handles(m_slots), FALSE, wait, index);
    if (error == ERROR_SUCCESS) {
        m_owned.push_back(m_slots[index].Get());
        error = AcquireTwins(log, FALSE, wait, start);
        if (error == ERROR_SUCCESS)
            return ERROR_SUCCESS;
        ReleaseOwned();
    }
    log.Error("..Could not get a run slot. Error: %lu", error);
    if (error != ERROR_TIMEOUT)
        return ERROR_SUCCESS;
    log.Critical("The run slots were held past the wait (by the cleanup run after a restart, or by as many "
                 "engine runs). Nothing was done; run this again later");
    return ERROR_INSTALL_ALREADY_RUNNING;
}

DWORD CRunSlots::AcquireAll(const CLogger& log, CleanUpMutexWait wait)
{
    if (m_owned.size() >= static_cast<size_t>(kRunSlotCount))
        return ERROR_SUCCESS;
    if (const DWORD error = Open(log))
        return error;
    const ULONGLONG start = GetTickCount64();
    DWORD index = 0;
    DWORD error = Wait(log, Handles(m_slots), TRUE, wait, index);
    if (error == ERROR_SUCCESS) {
        m_owned = Handles(m_slots);
        error = AcquireTwins(log, TRUE, wait, start);
    }
    if (error != ERROR_SUCCESS) {
        ReleaseOwned();
        log.Error("..Could not hold off engine runs. Error: %lu", error);
        return error;
    }
    HandDown(SlotName(0), m_slots[0].Get());
    if (m_twins[0])
        HandDown(SlotName(0), m_twins[0].Get());
    return ERROR_SUCCESS;
}

DWORD CProductRun::Acquire(const CLogger& log, const std::string& appId, CleanUpMutexWait wait)
{
    if (appId.empty())
        return ERROR_SUCCESS;
    const std::string name = ProductMutexName(appId);
    if (HeldByParent(m_names, name)) {
        log.Detail("..The engine run that started this one holds the runs of AppID %s", appId.c_str());
        return ERROR_SUCCESS;
    }
    m_mutex.emplace(log, "the runs of this product", "running this product", wait,
                    std::vector<std::string>{name}, m_names);
    if (m_mutex->Owned()) {
        HandDown(name, m_mutex->First());
        if (HANDLE twin = m_mutex->FirstTwin())
            HandDown(name, twin);
        return ERROR_SUCCESS;
    }
    if (m_mutex->Error() == ERROR_ACCESS_DENIED)
        return ERROR_INSTALL_ALREADY_RUNNING;
    if (m_mutex->Error() != ERROR_TIMEOUT)
        return ERROR_SUCCESS;
    log.Critical("Another run of AppID %s held on past the wait. Nothing was done; run this again later",
                 appId.c_str());
    return ERROR_INSTALL_ALREADY_RUNNING;
}

std::vector<HANDLE> HeldRunHandles()
{
    std::vector<HANDLE> handles;
    ForEachHold([&](const std::string& leaf, HANDLE handle) {
        if (HoldsHandleTo(VnEngineObjectNames(), leaf, handle))
            handles.push_back(handle);
        return false;
    });
    return handles;
}
