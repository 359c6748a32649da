// Runs of one product exclude each other, and engine runs and the cleanup run after a restart
// exclude each other; a run started by a holder goes on under its hold, and one that waits past the
// bound does nothing and says retry.
#include "cleanup/RunExclusion.h"

#include "platform/InheritedHandles.h"
#include "support/NameSquatter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr CleanUpMutexWait kShortWait{10, 200};
// Long enough that a run which waits cannot pass for one that did not.
constexpr CleanUpMutexWait kLongWait{10, 5000};
constexpr auto kNoWait = std::chrono::milliseconds(2000);
constexpr const char* kHeldRuns = "VNINST_HELD_RUNS";
// Set for a copy of this suite that a test starts: the AppID it must get at once.
constexpr const char* kChildAppId = "VNINST_TEST_CHILD_APPID";
constexpr const char* kSquattedApp = "{VN-SQUAT-A}";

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

// The value handed down with a hold, as text.
std::string HandleOf(const std::string& leaf)
{
    const std::string held = HeldRuns();
    const size_t at = held.find(leaf + "=");
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + leaf.size() + 1;
    return held.substr(start, held.find('|', start) - start);
}

std::vector<std::string> SquattedNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i)
        names.push_back("Global\\VnInstRunSlots_" + std::to_string(i));
    names.push_back(std::string("Global\\VnInstProduct_") + kSquattedApp);
    return names;
}

template <class Run> std::pair<DWORD, std::chrono::milliseconds> Timed(Run run)
{
    const auto start = std::chrono::steady_clock::now();
    const DWORD result = run();
    return {result,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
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
    EXPECT_FALSE(HandleOf("VnInstRunSlots_0").empty()) << HeldRuns();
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
    EXPECT_FALSE(HandleOf("VnInstProduct_{VN-EXCL-C}").empty()) << HeldRuns();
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

// An elevated run inherits the environment that unelevated code of the same user writes: a hold
// counts only with a handle this process holds to the very mutex.
TEST_F(ProductRun, AHoldNamedWithoutItsHandleDoesNotCount)
{
    CProductRun first;
    ASSERT_EQ(first.Acquire(CLogger(), "{VN-EXCL-D}", kShortWait), 0u);
    CProductRun other;
    ASSERT_EQ(other.Acquire(CLogger(), "{VN-EXCL-E}", kShortWait), 0u);
    const std::string otherHandle = HandleOf("VnInstProduct_{VN-EXCL-E}");
    ASSERT_FALSE(otherHandle.empty()) << HeldRuns();
    CHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const std::string leaf = "VnInstProduct_{VN-EXCL-D}";
    for (const std::string& forged : {"Global\\" + leaf, leaf, leaf + "=4660", leaf + "=" + otherHandle,
                                      leaf + "=" + std::to_string(reinterpret_cast<UINT_PTR>(event.Get()))}) {
        SetEnvironmentVariableA(kHeldRuns, forged.c_str());
        EXPECT_EQ(AcquireElsewhere("{VN-EXCL-D}"), static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING))
            << forged;
    }
}

// Whether a thread that is not the owner finds the product's mutex owned (by the holder, or by the run
// this thread belongs to).
bool OwnedElsewhere(const std::string& appId)
{
    return std::async(std::launch::async,
                      [&] {
                          const std::string name = VnEngineObjectNames().FullName("VnInstProduct_" + appId);
                          CHandle mutex(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()));
                          const DWORD waited = mutex ? WaitForSingleObject(mutex.Get(), 0) : WAIT_FAILED;
                          if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
                              ReleaseMutex(mutex.Get());
                          return waited == WAIT_TIMEOUT;
                      })
        .get();
}

// Starts this suite's child test with the holder's handles (or none), suspended, and lets it run once
// between is done; its exit code.
DWORD RunHeldChild(bool inherit, const std::function<void()>& between)
{
    char self[MAX_PATH] = {};
    EXPECT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    std::string commandLine = std::string("\"") + self + "\" --gtest_filter=HeldRunChild.*";
    CVnInheritedHandles holds(inherit ? HeldRunHandles() : std::vector<HANDLE>());
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES; // its report, failing by design once, stays out of ours
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, holds.Inherit(),
                        holds.CreationFlags() | CREATE_SUSPENDED, nullptr, nullptr,
                        holds.StartupInfo(startup), &started))
        return GetLastError();
    CHandle process(started.hProcess);
    CHandle thread(started.hThread);
    between();
    ResumeThread(thread.Get());
    EXPECT_EQ(WaitForSingleObject(process.Get(), 60000), WAIT_OBJECT_0);
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(process.Get(), &exitCode);
    return exitCode;
}

// A process the holder starts goes on under the hold only with the inherited handle.
TEST_F(ProductRun, AProcessTheHolderStartsGoesOnWithTheInheritedHandleOnly)
{
    CProductRun first;
    ASSERT_EQ(first.Acquire(CLogger(), "{VN-EXCL-F}", kShortWait), 0u);
    SetEnvironmentVariableA(kChildAppId, "{VN-EXCL-F}");
    for (const bool inherit : {true, false})
        EXPECT_EQ(RunHeldChild(inherit, [] {}) == 0, inherit) << "inherited: " << inherit;
    SetEnvironmentVariableA(kChildAppId, nullptr);
}

// A program started under the hold may outlive the run that held it: its inherited handle then proves
// nothing, and an engine it starts holds the product's runs off itself.
TEST_F(ProductRun, AnInheritedHandleProvesNothingOnceTheHolderLetGo)
{
    CProductRun first;
    ASSERT_EQ(first.Acquire(CLogger(), "{VN-EXCL-G}", kShortWait), 0u);
    SetEnvironmentVariableA(kChildAppId, "{VN-EXCL-G}");
    EXPECT_EQ(RunHeldChild(true, [&] { first.Release(); }), 0u);
    SetEnvironmentVariableA(kChildAppId, nullptr);
}

// The started process's part of the tests above; skipped in any other run. Under the holder's hold or
// its own, no other run of the product goes on meanwhile.
TEST(HeldRunChild, GetsTheProductAtOnce)
{
    char appId[256] = {};
    if (!GetEnvironmentVariableA(kChildAppId, appId, sizeof(appId)))
        GTEST_SKIP() << "only in a process the test above starts";
    CProductRun run;
    EXPECT_EQ(run.Acquire(CLogger(), appId, kShortWait), 0u);
    EXPECT_TRUE(OwnedElsewhere(appId));
}

// On a thread of its own, as another run.
template <class Run> DWORD Elsewhere(Run run)
{
    return std::async(std::launch::async, run).get();
}

// The namespace splits once its creator ends: a later run makes a namespace of its own (Wine has none,
// so two prefixes stand for the two), and the names' twins in Global\ must still exclude.
TEST_F(HeldRunsTest, RunsInANamespaceThatSplitFromAnotherStillExcludeEachOther)
{
    const CVnObjectNames first("Global\\VnInstSplitA_", true);
    const CVnObjectNames later("Global\\VnInstSplitB_", true);
    const CLogger log;
    {
        CProductRun holder(first);
        ASSERT_EQ(holder.Acquire(log, "{VN-SPLIT-A}", kShortWait), 0u);
        EXPECT_EQ(
            Elsewhere([&] { return CProductRun(later).Acquire(CLogger(), "{VN-SPLIT-A}", kShortWait); }), 0u)
            << "a run the holder started proves the hold by the twin";
        SetEnvironmentVariableA(kHeldRuns, nullptr);
        EXPECT_EQ(
            Elsewhere([&] { return CProductRun(later).Acquire(CLogger(), "{VN-SPLIT-A}", kShortWait); }),
            static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING));
    }
    {
        CRunSlots engineRun(first);
        ASSERT_EQ(engineRun.AcquireOne(CLogger(), kShortWait), 0u);
        EXPECT_EQ(Elsewhere([&] { return CRunSlots(later).AcquireOne(CLogger(), kShortWait); }), 0u)
            << "engine runs still go on together";
        EXPECT_EQ(Elsewhere([&] { return CRunSlots(later).AcquireAll(CLogger(), kShortWait); }),
                  static_cast<DWORD>(ERROR_TIMEOUT));
    }
    {
        CRunSlots cleanupRun(first);
        ASSERT_EQ(cleanupRun.AcquireAll(CLogger(), kShortWait), 0u);
        SetEnvironmentVariableA(kHeldRuns, nullptr);
        EXPECT_EQ(Elsewhere([&] { return CRunSlots(later).AcquireOne(CLogger(), kShortWait); }),
                  static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING));
    }
    CCleanUpMutex merge(log, "merge", "executing merge", kShortWait, {}, first);
    ASSERT_TRUE(merge.Owned());
    EXPECT_EQ(Elsewhere([&] {
                  return CCleanUpMutex(CLogger(), "merge", "executing merge", kShortWait, {}, later).Error();
              }),
              static_cast<DWORD>(ERROR_TIMEOUT));
}

// Any user can make the engine's names in Global\ first. Where the names are the engine's own (its
// private namespace on Windows; Wine has none, so a prefix the squatter does not know stands for it)
// they hold no run off.
TEST(Squatters, NamesAnotherAccountMadeInGlobalHoldNoRunOffInTheEnginesNamespace)
{
    VnTest::CNameSquatter squatter(SquattedNames());
    ASSERT_EQ(squatter.Made(), 33u);
    const CVnObjectNames own("Global\\VnInstTestSpace_", true);
    CRunSlots slots(own);
    EXPECT_EQ(slots.AcquireOne(CLogger(), kLongWait), 0u);
    CProductRun product(own);
    EXPECT_EQ(product.Acquire(CLogger(), kSquattedApp, kLongWait), 0u);
}

// Without a namespace a run never waits on them (their maker could hold every run off, or release
// one under a run): it ends at once with the retry-later code.
TEST(Squatters, WithoutANamespaceARunRefusesThemAtOnceAndSaysRetry)
{
    VnTest::CNameSquatter squatter(SquattedNames());
    const CVnObjectNames global("Global\\", false);
    const auto [slotResult, slotTime] = Timed([&] {
        CRunSlots slots(global);
        return slots.AcquireOne(CLogger(), kLongWait);
    });
    EXPECT_EQ(slotResult, static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING));
    EXPECT_LT(slotTime, kNoWait);
    const auto [productResult, productTime] = Timed([&] {
        CProductRun product(global);
        return product.Acquire(CLogger(), kSquattedApp, kLongWait);
    });
    EXPECT_EQ(productResult, static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING));
    EXPECT_LT(productTime, kNoWait);
}

} // namespace
