// Runs of one product exclude each other; a run started by one holding the product goes on under
// its hold, and one that waits past the bound does nothing and says retry.
#include "app/RunExclusion.h"

#include <gtest/gtest.h>

#include <future>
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

class ProductRun : public ::testing::Test
{
protected:
    void SetUp() override { SetEnvironmentVariableA(kHeldRuns, nullptr); }
    void TearDown() override { SetEnvironmentVariableA(kHeldRuns, nullptr); }
};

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
