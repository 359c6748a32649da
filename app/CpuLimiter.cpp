/*
 * Limits a thread's CPU use from a separate high-priority thread by suspending the target for part
 * of each period of about one second. StartCpuLimiter duplicates the thread handle and a stop
 * event into a heap block, and LimiterThread takes ownership of that block. LimiterThread wraps
 * the handles in CThreadTarget and runs RunCpuLimiterLoop. The loop samples CPU time once per
 * period and averages the last five samples. It sets priorities in the first period and afterwards
 * moves the run share in 50 ms steps. Signalling the caller's stop event ends the loop.
 */
#include "app/CpuLimiter.h"

#include "platform/Handles.h"

#include <memory>

namespace {

// Five samples of about one second each give a moving average over roughly five seconds.
constexpr int kSamples = 5;
constexpr DWORD kMinRunMs = 100;
constexpr DWORD kMaxRunMs = 1000;
constexpr DWORD kStepMs = 50;

// Only multiples of ten from 10 to 100 match; any other value leaves the priorities as they are.
void ApplyPriorities(ICpuLimiterTarget& target, DWORD percent)
{
    switch (percent) {
    case 10:
        target.SetPriorities(IDLE_PRIORITY_CLASS, THREAD_PRIORITY_IDLE);
        break;
    case 20:
        target.SetPriorities(IDLE_PRIORITY_CLASS, THREAD_PRIORITY_LOWEST);
        break;
    case 30:
        target.SetPriorities(IDLE_PRIORITY_CLASS, THREAD_PRIORITY_BELOW_NORMAL);
        break;
    case 40:
        target.SetPriorities(IDLE_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL);
        break;
    case 50:
        target.SetPriorities(NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_LOWEST);
        break;
    case 60:
        target.SetPriorities(NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_BELOW_NORMAL);
        break;
    case 70:
    case 80:
    case 90:
    case 100:
        target.SetPriorities(NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL);
        break;
    default:
        break;
    }
}

// The real target: a thread handle and a stop event.
class CThreadTarget : public ICpuLimiterTarget
{
public:
    CThreadTarget(HANDLE thread, HANDLE stop) : m_thread(thread), m_stop(stop) {}

    bool ReadCpuTime(ULONGLONG* time) override
    {
        FILETIME creation, exit, kernel, user;
        if (!GetThreadTimes(m_thread.Get(), &creation, &exit, &kernel, &user))
            return false;
        *time = ToUlong(kernel) + ToUlong(user);
        return true;
    }
    bool WaitForStop(DWORD milliseconds) override
    {
        return WaitForSingleObject(m_stop.Get(), milliseconds) == WAIT_OBJECT_0;
    }
    void Suspend() override { SuspendThread(m_thread.Get()); }
    void Resume() override { ResumeThread(m_thread.Get()); }
    void SetPriorities(DWORD priorityClass, int threadPriority) override
    {
        // The priority class applies to the whole current process, not only to the target thread.
        SetPriorityClass(GetCurrentProcess(), priorityClass);
        SetThreadPriority(m_thread.Get(), threadPriority);
    }

private:
    static ULONGLONG ToUlong(const FILETIME& time)
    {
        // A FILETIME is one 64-bit count of 100 ns units split into two halves.
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    }

    CHandle m_thread;
    CHandle m_stop;
};

struct LimiterStart
{
    HANDLE thread;
    HANDLE stop;
    DWORD percent;
};

DWORD WINAPI LimiterThread(void* parameter)
{
    // Takes ownership of the block that StartCpuLimiter released, and frees it when the thread
    // returns.
    std::unique_ptr<LimiterStart> start(static_cast<LimiterStart*>(parameter));
    // Highest priority, so that the limiter's suspend and resume timing holds while the target
    // runs.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    CThreadTarget target(start->thread, start->stop);
    RunCpuLimiterLoop(target, start->percent);
    return 0;
}

} // namespace

void RunCpuLimiterLoop(ICpuLimiterTarget& target, DWORD percent)
{
    ULONGLONG samples[kSamples] = {};
    int index = 0;
    ULONGLONG threshold = 100;
    DWORD period = 1;
    DWORD runMs = kMaxRunMs;

    ULONGLONG previous = 0;
    // A target whose times can't be read is never throttled.
    if (!target.ReadCpuTime(&previous))
        return;
    // The target runs unthrottled for one second before the first sample. The result of this wait
    // is ignored, so a stop here still lets one period run.
    target.WaitForStop(1000);

    ULONGLONG now = 0;
    while (target.ReadCpuTime(&now)) {
        // The CPU delta of a period of about 1000 ms becomes a percentage: 3,000,000 units (0.3 s)
        // * 100 / 10,000,000 = 30.
        samples[index] = (now - previous) * 100 / 10000000;
        previous = now;
        ULONGLONG sum = 0;
        for (ULONGLONG sample : samples)
            sum += sample;
        // Slots not yet filled are zero, so the early average runs low: a steady 50 averages 20 in
        // period 2.
        ULONGLONG average = sum / kSamples;

        // First period only: the threshold becomes the percentage, priorities are applied and the
        // run share starts at 500 ms.
        if (period == 1) {
            threshold = percent;
            ApplyPriorities(target, percent);
            runMs = 500;
        } else if (average > threshold) {
            // Over the limit, the target runs 50 ms less, with 100 ms as the floor; since runMs is
            // never below 100, the subtraction can't wrap.
            runMs = runMs - kStepMs < kMinRunMs ? kMinRunMs : runMs - kStepMs;
        } else {
            // At 1000 ms the suspend wait below is 0, so the target effectively runs all the time.
            runMs = runMs + kStepMs > kMaxRunMs ? kMaxRunMs : runMs + kStepMs;
        }

        ++index;
        // The target is suspended for the rest of the period first, for example 400 ms when runMs
        // is 600, and then runs for runMs.
        target.Suspend();
        bool stopped = target.WaitForStop(kMaxRunMs - runMs);
        // Resumed before the stop result is tested, so a stop never leaves the target suspended.
        target.Resume();
        // The manual-reset stop event stays signalled, so after a stop every later wait returns at
        // once.
        if (stopped || target.WaitForStop(runMs))
            break;
        ++period;
        if (index == kSamples)
            index = 0;
    }
}

HANDLE StartCpuLimiter(HANDLE thread, DWORD percent)
{
    // Values from 10 to 90 that are not multiples of ten still get a limiter, but without priority
    // changes.
    if (percent < 10 || percent > 90)
        return nullptr;
    HANDLE process = GetCurrentProcess();
    CHandle target;
    // DuplicateHandle turns a GetCurrentThread pseudo-handle into a real handle that works from
    // the limiter thread. The limiter's copy is independent of the caller's handle.
    if (!DuplicateHandle(process, thread, process, target.Put(), 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    // Manual reset and initially unsignalled: once it is set, it stays set for every later wait.
    CHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // The limiter gets its own handle to the event, so the caller and the limiter each close their
    // own.
    CHandle threadStop;
    if (!stop ||
        !DuplicateHandle(process, stop.Get(), process, threadStop.Put(), 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    auto start = std::make_unique<LimiterStart>(LimiterStart{target.Get(), threadStop.Get(), percent});
    CHandle limiter(CreateThread(nullptr, 0, LimiterThread, start.get(), 0, nullptr));
    if (!limiter)
        return nullptr;
    // Ownership passes to the thread only once the thread exists; on every earlier return, the
    // CHandles and the block free everything here.
    start.release();
    target.Detach();
    threadStop.Detach();
    return stop.Detach();
}
