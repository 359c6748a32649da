/*
 * Tests the steps of a run that reach into the system: starting the hidden message window, asking
 * for a restart, reading the module path and reading a file version. Most steps take a CVnWin32API
 * whose function pointers the tests replace with fakes. The fakes report through globals that each
 * case sets before the call, so no real session lookup, shutdown or failing module-name call is
 * made. The window thread test and the version test use the real system.
 */
#include "app/MessageWindow.h"
#include "app/ProcessSteps.h"
#include "app/VnInstModule.h"
#include "platform/FileVersion.h"

#include <gtest/gtest.h>

namespace {

// The session that the fake lookup reports; session 0 is the services session, where no window
// should start.
DWORD g_session = 1;
BOOL WINAPI FakeSessionLookup(DWORD, DWORD* session)
{
    *session = g_session;
    return TRUE;
}
BOOL WINAPI FailingSessionLookup(DWORD, DWORD*)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

UINT g_exitFlags = 0;
DWORD g_exitReason = 0;
BOOL g_exitResult = TRUE;
BOOL WINAPI FakeExitWindows(UINT flags, DWORD reason)
{
    g_exitFlags = flags;
    g_exitReason = reason;
    // The error is set even on success, and the TRUE case still expects 0, so RestartMachine uses
    // the error only after a failure.
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return g_exitResult;
}

struct WindowCase
{
    const char* name;
    BOOL noMessageLoop;
    bool vista;
    CVnWin32API::ProcessIdToSessionIdFn lookup;
    DWORD session;
    bool expectWindow;
};

TEST(MessageWindow, StartsOnlyInAUserSessionOrBeforeVista)
{
    // A window starts in a user session, or before Vista with no lookup function at all. Session
    // 0, NoMessageLoop, a failing lookup and a missing lookup function on Vista each leave no
    // window.
    const WindowCase cases[] = {
        {"user session", FALSE, true, FakeSessionLookup, 1, true},
        {"session 0", FALSE, true, FakeSessionLookup, 0, false},
        {"NoMessageLoop", TRUE, true, FakeSessionLookup, 1, false},
        {"lookup fails", FALSE, true, FailingSessionLookup, 1, false},
        {"lookup missing", FALSE, true, nullptr, 1, false},
        {"before Vista", FALSE, false, nullptr, 0, true},
    };
    for (const WindowCase& c : cases) {
        CVnInstModule module;
        module.NoMessageLoop = c.noMessageLoop;
        CVnWin32API api;
        api.ProcessIdToSessionId = c.lookup;
        g_session = c.session;
        CMessageWindowThread thread;
        StartMessageWindow(module, CLogger(), api, c.vista, thread);
        EXPECT_EQ(thread.Running(), c.expectWindow) << c.name;
    }
}

TEST(MessageWindow, HiddenWindowRefusesTheEndOfTheSession)
{
    CMessageWindowThread thread;
    ASSERT_TRUE(thread.Start());
    HWND window = nullptr;
    // The window is created on the thread, so the test polls for it up to 100 times with 10 ms
    // between tries.
    for (int i = 0; i < 100 && !window; ++i, Sleep(10))
        window = FindWindowA("VnInstMessageWindow", "Varnex Installer");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), thread.ThreadId());
    EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
    // Returning 0 from WM_QUERYENDSESSION refuses the end of the session.
    EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), 0);
    RECT box;
    EXPECT_EQ(GetWindowRgnBox(window, &box), NULLREGION) << "nothing of it is visible";
    thread.Stop();
    EXPECT_FALSE(thread.Running());
    EXPECT_FALSE(IsWindow(window));
}

// Wine's ExitWindowsEx always succeeds: only real Windows refuses a restart (a token without the
// shutdown privilege, a shutdown already under way).
TEST(Restart, AsksForAPlannedInstallationRebootAndEndsWithTheErrorOfARefusal)
{
    CVnInstModule module;
    module.RestartDelayMs = 0;
    CVnWin32API api;
    api.ExitWindowsEx = FakeExitWindows;
    const struct
    {
        BOOL result;
        DWORD exitCode;
    } cases[] = {{TRUE, 0}, {FALSE, ERROR_PRIVILEGE_NOT_HELD}};
    for (const auto& c : cases) {
        g_exitResult = c.result;
        // A refused restart returns the error that the fake set, here ERROR_PRIVILEGE_NOT_HELD.
        EXPECT_EQ(RestartMachine(module, CLogger(), api), c.exitCode);
        EXPECT_EQ(g_exitFlags, static_cast<UINT>(EWX_REBOOT));
        EXPECT_EQ(g_exitReason, 0x80040002u);
    }
}

DWORD g_moduleNameLength = 0;
DWORD WINAPI FakeModuleName(HMODULE, LPSTR name, DWORD size)
{
    // The fake writes an empty name and returns the length the case chose, with the matching last
    // error.
    SetLastError(g_moduleNameLength == 0 ? ERROR_ACCESS_DENIED : ERROR_INSUFFICIENT_BUFFER);
    if (size > 0)
        name[0] = '\0';
    return g_moduleNameLength;
}

TEST(ModulePath, IsTheLongPathOfTheRunningExecutable)
{
    std::string path;
    ASSERT_EQ(ReadModulePath(path, CVnWin32API::System()), 0u);
    char expected[MAX_PATH];
    GetModuleFileNameA(nullptr, expected, MAX_PATH);
    EXPECT_EQ(_stricmp(path.c_str(), expected), 0);

    CVnInstModule module;
    module.ModulePath = path;
    char small[4];
    // A four-byte buffer cannot hold the path, so the call fails. A buffer of the path length plus
    // one fits the path and its terminator.
    EXPECT_FALSE(module.GetModulePath(small, sizeof(small)));
    std::string copy(path.size() + 1, 'x');
    EXPECT_TRUE(module.GetModulePath(copy.data(), copy.size()));
    EXPECT_STREQ(copy.c_str(), path.c_str());
}

// A Wine machine always gives the path whole; real Windows may not (a path past 520 bytes, a
// process whose image went away): the run then ends with that error rather than with success.
TEST(ModulePath, ThatCannotBeReadEndsWithItsError)
{
    CVnWin32API api;
    api.GetModuleFileNameA = FakeModuleName;
    const struct
    {
        DWORD length;
        DWORD error;
    } cases[] = {{0, ERROR_ACCESS_DENIED}, {520, ERROR_INSUFFICIENT_BUFFER}};
    for (const auto& c : cases) {
        g_moduleNameLength = c.length;
        std::string path = "unchanged";
        EXPECT_EQ(ReadModulePath(path, api), c.error);
        EXPECT_EQ(path, "unchanged");
    }
}

TEST(FileVersion, ReadsTheFixedVersionWithCommas)
{
    char kernel32[MAX_PATH];
    GetSystemDirectoryA(kernel32, MAX_PATH);
    std::string version = ReadFileVersionText((std::string(kernel32) + "\\kernel32.dll").c_str());
    // Four version parts joined by commas give three commas, and a missing file gives empty text.
    EXPECT_EQ(std::count(version.begin(), version.end(), ','), 3) << version;
    EXPECT_EQ(ReadFileVersionText("C:\\no\\such\\file.exe"), "");
}

} // namespace
