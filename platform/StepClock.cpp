#include "platform/StepClock.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int64_t> g_ticks[kVnStepCount];
std::atomic<uint64_t> g_entries[kVnStepCount];
std::atomic<int64_t> g_start{0};
thread_local VnStep t_step = VnStep::Other;
thread_local int64_t t_since = 0;

int64_t Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double Seconds(int64_t ticks)
{
    static const double frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    return static_cast<double>(ticks) / frequency;
}

// "other" is what the run spent outside every named step: it is the remainder, never counted.
void EnterStep(VnStep step)
{
    const int64_t now = Now();
    int64_t unset = 0;
    g_start.compare_exchange_strong(unset, now);
    if (t_since && t_step != VnStep::Other)
        g_ticks[static_cast<unsigned>(t_step)] += now - t_since;
    t_step = step;
    t_since = now;
}

} // namespace

// Scopes stand around calls whose callers read GetLastError after them: a scope leaves it as it was.
CVnStepScope::CVnStepScope(VnStep step) : m_outer(t_step)
{
    const DWORD error = GetLastError();
    EnterStep(step);
    ++g_entries[static_cast<unsigned>(step)];
    SetLastError(error);
}

CVnStepScope::~CVnStepScope()
{
    const DWORD error = GetLastError();
    EnterStep(m_outer);
    SetLastError(error);
}

std::string VnStepSummary()
{
    // The caller's own open step counts up to now.
    EnterStep(t_step);
    const double total = Seconds(Now() - g_start);
    double named = 0;
    std::string text = kVnStepSummary;
    char part[64];
    snprintf(part, sizeof(part), "total %.3f s", total);
    text += part;
    for (unsigned step = 0; step + 1 < kVnStepCount; ++step) {
        const double seconds = Seconds(g_ticks[step]);
        named += seconds;
        snprintf(part, sizeof(part), "; %s %.3f s (%llu)", kVnStepNames[step].data(), seconds,
                 static_cast<unsigned long long>(g_entries[step]));
        text += part;
    }
    // Steps of other threads overlap the main one's: the remainder is then no less than nothing.
    snprintf(part, sizeof(part), "; %s %.3f s", kVnStepNames[kVnStepCount - 1].data(),
             total > named ? total - named : 0.0);
    return text + part;
}
