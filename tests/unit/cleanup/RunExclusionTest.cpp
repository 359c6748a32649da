// Runs of one product exclude each other, and engine runs and the cleanup run after a restart
// exclude each other; a run started by a holder goes on under its hold, and one that waits past the
// bound does nothing and says retry.
#include "cleanup/RunExclusion.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

namespace {

constexpr CleanUpMutexWait kShortWait{10, 200};
constexpr const char* kHeldRuns = "VNINST_HELD_RUNS";

std::string HeldRuns()
{
    char value[1024] = {};
    const DWORD length = GetEnvironmentVariableA(kHeldRuns, value, sizeof(value));
    return length < sizeof(value) ? std::string(value, length) : std::string();
}

// Acquired on a thread of its own: a mutex owned by this thread would be owned again at once.
DWORD AcquireElsewhere(const std::string& appId)
{
    return std::async(std::launch::async,
                      [&] {
                          CProductRun other;
                          return other.Acquire(CLogger(), appId, kShortWait);
                      })
        .get();
}

DWORD EngineRunElsewhere()
{
    return std::async(std::launch::async,
                      [] {
                          CRunSlots run;
                          return run.AcquireOne(CLogger(), kShortWait);
                      })
        .get();
}

DWORD CleanUpRunElsewhere()
{
    return std::async(std::launch::async,
                      [] {
                          CRunSlots run;
                          return run.AcquireAll(CLogger(), kShortWait);
                      })
        .get();
}

class HeldRunsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetEnvironmentVariableA(kHeldRuns, nullptr); }
    void TearDown() override { SetEnvironmentVariableA(kHeldRuns, nullptr); }
};

using ProductRun = HeldRunsTest;
using RunSlots = HeldRunsTest;

TEST_F(RunSlots, EngineRunsGoOnTogetherAndTheCleanupRunWaitsForThemAll)
{
    std::optional<CRunSlots> first(std::in_place);
    ASSERT_EQ(first->AcquireOne(CLogger(), kShortWait), 0u);
    ASSERT_EQ(EngineRunElsewhere(), 0u) << "a second engine run takes another slot";
    EXPECT_EQ(CleanUpRunElsewhere(), static_cast<DWORD>(ERROR_TIMEOUT));
    first.reset();
    EXPECT_EQ(CleanUpRunElsewhere(), 0u) << "once no engine run holds a slot";
}

TEST_F(RunSlots, AnEngineRunWaitsForTheCleanupRunUnlessTheCleanupRunStartedIt)
{
    CRunSlots cleanup;
    ASSERT_EQ(cleanup.AcquireAll(CLogger(), kShortWait), 0u);
    EXPECT_NE(HeldRuns().find("Global\\VnInstRunSlots"), std::string::npos) << HeldRuns();
    EXPECT_EQ(EngineRunElsewhere(), 0u) << "a program of the list that runs the engine";
    SetEnvironmentVariableA(kHeldRuns, nullptr); // as in a process the cleanup run did not start
    EXPECT_EQ(EngineRunElsewhere(), static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING));
}

TEST_F(ProductRun, ASecondRunOfTheProductWaitsAndThenSaysRetry)
{
    CProductRun first;
    ASSERT_EQ(first.Acquire(CLogger(), "{VN-EXCL-A}", kShortWait), 0u);
    SetEnvironmentVariableA(kHeldRuns, nullptr); // as in a process the first did not start
    EXPECT_EQ(AcquireElsewhere("{vn-excl-a}"), static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING));
    EXPECT_EQ(AcquireElsewhere("{VN-EXCL-B}"), 0u) << "another product runs meanwhile";
}

TEST_F(ProductRun, ARunStartedByTheHolderGoesOnUnderItsHold)
{
    CProductRun first;
    ASSERT_EQ(first.Acquire(CLogger(), "{VN-EXCL-C}", kShortWait), 0u);
    EXPECT_NE(HeldRuns().find("VnInstProduct_{VN-EXCL-C}"), std::string::npos) << HeldRuns();
    EXPECT_EQ(AcquireElsewhere("{VN-EXCL-C}"), 0u);
}

TEST_F(ProductRun, NamesAreKernelObjectNamesWhateverTheAppId)
{
    for (const std::string& appId : {std::string("a\\b\\c"), std::string(400, 'x')}) {
        CProductRun run;
        EXPECT_EQ(run.Acquire(CLogger(), appId, kShortWait), 0u) << appId;
    }
    CProductRun none;
    EXPECT_EQ(none.Acquire(CLogger(), "", kShortWait), 0u);
}

} // namespace
