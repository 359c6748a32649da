// The service life of a cleanup run, through a played dispatcher: under Wine a real one is reached
// only by a service the system started (the lifecycle suite), and from a console it answers 1063
// after about ten seconds.
#include "app/CleanupServiceProcess.h"

#include "support/FakeServiceManager.h"

#include <gtest/gtest.h>

namespace {

using VnTest::Fake;

struct ServiceCase
{
    DWORD bodyResult;
    DWORD win32ExitCode;
};

class CleanupServiceLife : public ::testing::TestWithParam<ServiceCase>
{
};

TEST_P(CleanupServiceLife, ReportsRunningThenStoppedWithTheRunsResult)
{
    const CVnWin32API& table = VnTest::FakeServiceTable();
    Fake().dispatchedAs = "0001231733500000vninstcleanup";
    int runs = 0;
    CVnCleanupServiceProcess service(table, CLogger(), [&] {
        ++runs;
        // A control while the run works: the handler reports the status as it is.
        Fake().handler(SERVICE_CONTROL_INTERROGATE);
        return GetParam().bodyResult;
    });

    EXPECT_EQ(service.Dispatch(), GetParam().bodyResult);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Fake().handlerName, "0001231733500000vninstcleanup");
    ASSERT_EQ(Fake().statuses.size(), 3u);
    for (const SERVICE_STATUS& status : Fake().statuses) {
        EXPECT_EQ(status.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
        EXPECT_EQ(status.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_SHUTDOWN));
        EXPECT_EQ(status.dwWaitHint, 120000u);
        EXPECT_EQ(status.dwCheckPoint, 0u);
    }
    EXPECT_EQ(Fake().statuses[0].dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(Fake().statuses[0].dwWin32ExitCode, 0u);
    EXPECT_EQ(Fake().statuses[1].dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    const SERVICE_STATUS& stopped = Fake().statuses[2];
    EXPECT_EQ(stopped.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(stopped.dwWin32ExitCode, GetParam().win32ExitCode);
    EXPECT_EQ(stopped.dwServiceSpecificExitCode, GetParam().bodyResult);
}

INSTANTIATE_TEST_SUITE_P(Results, CleanupServiceLife,
                         ::testing::Values(ServiceCase{0, NO_ERROR},
                                           ServiceCase{ERROR_ACCESS_DENIED, ERROR_SERVICE_SPECIFIC_ERROR},
                                           ServiceCase{ERROR_NOT_ENOUGH_MEMORY,
                                                       ERROR_SERVICE_SPECIFIC_ERROR}));

TEST(CleanupServiceConsole, FromAConsoleTheDispatcherFailsAndNothingRuns)
{
    const CVnWin32API& table = VnTest::FakeServiceTable();
    int runs = 0;
    CVnCleanupServiceProcess service(table, CLogger(), [&] { return static_cast<DWORD>(++runs); });
    EXPECT_EQ(service.Dispatch(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(Fake().statuses.empty());
}

} // namespace
