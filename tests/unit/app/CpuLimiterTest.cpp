/*
 * Tests the CPU limiter's loop through a fake target that replays a fixed CPU use each period and
 * records the waits, suspensions and priority changes the loop asks for. The tests check how run
 * time per second grows or shrinks with use, which priorities each percentage picks, the range
 * StartCpuLimiter accepts, and that a real limiter thread can be started and stopped.
 */
#include "app/CpuLimiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Replays a CPU use per period and records how long the target was suspended and let run.
class FakeTarget : public ICpuLimiterTarget
{
public:
    FakeTarget(ULONGLONG usagePercent, int periods) : m_usage(usagePercent), m_periods(periods) {}

    bool ReadCpuTime(ULONGLONG* time) override
    {
        // Reads succeed periods + 1 times; the read after that fails.
        if (m_reads++ > m_periods)
            return false;
        // Adds the usage share of one second in 100 ns units: 100 percent adds 10,000,000 per
        // read, 50 percent adds 5,000,000.
        m_time += m_usage * 10000000 / 100;
        *time = m_time;
        return true;
    }
    bool WaitForStop(DWORD milliseconds) override
    {
        waits.push_back(milliseconds);
        // Each wait is only recorded, never slept.
        return false;
    }
    void Suspend() override
    {
        ++suspended;
        // A second Suspend before a Resume fails the test.
        EXPECT_EQ(suspended - resumed, 1) << "never suspended twice";
    }
    void Resume() override { ++resumed; }
    void SetPriorities(DWORD priorityClass, int threadPriority) override
    {
        priorities.push_back({priorityClass, threadPriority});
    }

    // Run time R of each period: the second wait of the period.
    std::vector<DWORD> RunTimes() const
    {
        std::vector<DWORD> runs;
        // waits[0] is the first reading's full second; after it each period adds a suspension wait
        // and then a run wait, so run times sit at even indexes from 2.
        for (size_t i = 2; i < waits.size(); i += 2)
            runs.push_back(waits[i]);
        return runs;
    }

    std::vector<DWORD> waits;
    std::vector<std::pair<DWORD, int>> priorities;
    int suspended = 0;
    int resumed = 0;

private:
    ULONGLONG m_usage;
    int m_periods;
    int m_reads = 0;
    ULONGLONG m_time = 0;
};

TEST(CpuLimiter, IdleTargetGetsMoreRunTimeUpToTheWholeSecond)
{
    FakeTarget target(0, 14);
    RunCpuLimiterLoop(target, 40);
    std::vector<DWORD> runs = target.RunTimes();
    // 15 successful reads give the first reading plus 14 periods, hence 14 run times.
    ASSERT_EQ(runs.size(), 14u);
    EXPECT_EQ(target.waits[0], 1000u) << "first reading waits a full second";
    EXPECT_EQ(runs[0], 500u);
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i], std::min<DWORD>(500 + 50 * i, 1000)) << "period " << i;
    EXPECT_EQ(target.waits[target.waits.size() - 2], 0u) << "no suspension once R is 1000";
    EXPECT_EQ(target.suspended, target.resumed);
}

TEST(CpuLimiter, BusyTargetIsHeldToOneHundredMilliseconds)
{
    FakeTarget target(100, 14);
    RunCpuLimiterLoop(target, 40);
    std::vector<DWORD> runs = target.RunTimes();
    ASSERT_EQ(runs.size(), 14u);
    EXPECT_EQ(runs[0], 500u);
    EXPECT_EQ(runs[1], 550u) << "the average of the first periods is still below the threshold";
    EXPECT_EQ(runs.back(), 100u);
    EXPECT_EQ(target.waits[target.waits.size() - 2], 900u) << "suspended 1000 - R";
    EXPECT_EQ(target.suspended, target.resumed);
}

TEST(CpuLimiter, PrioritiesFollowThePercentageOnTheFirstPeriodOnly)
{
    struct Case
    {
        DWORD percent;
        std::vector<std::pair<DWORD, int>> expected;
    };
    const Case cases[] = {
        {10, {{IDLE_PRIORITY_CLASS, THREAD_PRIORITY_IDLE}}},
        {20, {{IDLE_PRIORITY_CLASS, THREAD_PRIORITY_LOWEST}}},
        {30, {{IDLE_PRIORITY_CLASS, THREAD_PRIORITY_BELOW_NORMAL}}},
        {40, {{IDLE_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL}}},
        {50, {{NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_LOWEST}}},
        {60, {{NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_BELOW_NORMAL}}},
        {90, {{NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL}}},
        {45, {}},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh fake at 50 percent for three periods, so only the limit
        // percentage varies.
        FakeTarget target(50, 3);
        RunCpuLimiterLoop(target, c.percent);
        EXPECT_EQ(target.priorities, c.expected) << c.percent;
    }
}

TEST(CpuLimiter, StartRefusesPercentagesOutsideTenToNinety)
{
    // 9 and 91 are just outside the accepted 10 to 90.
    EXPECT_EQ(StartCpuLimiter(GetCurrentThread(), 9), nullptr);
    EXPECT_EQ(StartCpuLimiter(GetCurrentThread(), 91), nullptr);
}

TEST(CpuLimiter, RealThreadStopsWhenSignalled)
{
    // Limits the test's own thread to 40 percent for 100 ms, then signals the returned event.
    HANDLE stop = StartCpuLimiter(GetCurrentThread(), 40);
    ASSERT_NE(stop, nullptr);
    Sleep(100);
    EXPECT_TRUE(SetEvent(stop));
    CloseHandle(stop);
}

} // namespace
