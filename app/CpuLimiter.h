#pragma once
#include <windows.h>

// What the CPU limiter's control loop acts on; replaced in tests.
class ICpuLimiterTarget
{
public:
    virtual ~ICpuLimiterTarget() = default;
    // Kernel plus user time of the target thread, in 100-ns units; false when it can't be read.
    virtual bool ReadCpuTime(ULONGLONG* time) = 0;
    // Waits on the stop event; true when it was signalled.
    virtual bool WaitForStop(DWORD milliseconds) = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    virtual void SetPriorities(DWORD priorityClass, int threadPriority) = 0;
};

// Keeps the five-second average CPU use of the target at or below percent by suspending it for
// part of every second. Returns when the stop event is signalled or the target's times can't be read.
void RunCpuLimiterLoop(ICpuLimiterTarget& target, DWORD percent);

// Starts the limiter thread for the given thread; returns its stop event (the caller owns it),
// or null for a percentage outside 10..90 or when the thread cannot start.
HANDLE StartCpuLimiter(HANDLE thread, DWORD percent);
