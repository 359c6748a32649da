/*
 * Tests how progress is split over a 0 to 100 range, and how a progress DLL named in a
 * [progress_dll] section is loaded and called. The VnProgress arithmetic helpers are checked
 * directly on numbers. The ProgressDll fixture opens script text, walks the section line by line
 * with _ReadProgressDLLInfo, then drives ReportProgress and FireRebootEvent. As the expected text
 * shows, the staged progressfx.dll records each call as a line in a progress.out file beside
 * itself, and Output reads that file back, so the text tells which copy was loaded and which
 * handlers ran. Tests that need no DLL point the callbacks at RecordProgress and RecordReboot,
 * whose global vectors are emptied before use.
 */
#include "../exe/ScriptFixture.h"

#include "inf/ModuleGate.h"
#include "inf/Progress.h"
#include "support/CheckRace.h"
#include "support/UserWritableFolder.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

using ::testing::ElementsAre;

// Filled by RecordProgress; the vectors outlive each test, so the fixture's SetUp and the looping
// tests clear them before use.
std::vector<DWORD> g_reported;
std::vector<std::string> g_reboots;

// Has the progress callback's shape, so it can be stored in m_progressCallback directly; the first
// argument, the app id, is ignored here.
void RecordProgress(const char*, DWORD percent)
{
    g_reported.push_back(percent);
}

void RecordReboot(const char* appId)
{
    g_reboots.push_back(appId);
}

// The increment is the floor of (end - start) / lines: 100 / 3 gives 33 and 10 / 4 gives 2. Zero
// or negative line counts give the whole range, and an empty or reversed range (50..50, 60..40)
// gives 0 rather than a wrapped unsigned difference.
TEST(ProgressDivision, CommandIncrementIsAFloorShareOfTheRange)
{
    struct Case
    {
        DWORD start, end;
        LONG lines;
        DWORD increment;
    } cases[] = {{0, 100, 4, 25}, {0, 100, 3, 33}, {0, 100, 0, 100}, {0, 100, -1, 100},
                 {20, 30, 4, 2},  {50, 50, 2, 0},  {60, 40, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " / " << c.lines);
        EXPECT_EQ(VnProgress::CommandIncrement(c.start, c.end, c.lines), c.increment);
    }
    // Advance clamps at the end given as its third argument: 0xFFFFFFF0 + 0x20 would wrap to 0x10
    // in 32 bits, and 99 + 33 would give 132, yet both return 100.
    EXPECT_EQ(VnProgress::Advance(0xFFFFFFF0u, 0x20u, 100u), 100u) << "never wraps";
    EXPECT_EQ(VnProgress::Advance(99, 33, 100), 100u);
}

// The command's increment of 25 from position 50 is split among 3 sub-INFs at 25 / 3 = 8 each:
// 50..58, 58..66 and 66..74. A fourth call gets only the leftover up to 75, and any later call an
// empty 75..75, so sub-INFs never run past the command's share.
TEST(ProgressDivision, SubInfRangesShareTheCommandsIncrement)
{
    VnInfProgress progress;
    progress.position = 50;
    progress.increment = 25;
    VnProgress::BeginSubInfs(progress, 3);
    std::vector<std::pair<DWORD, DWORD>> ranges;
    for (int i = 0; i < 5; ++i) {
        VnProgress::Range range = VnProgress::NextSubInf(progress);
        ranges.emplace_back(range.start, range.end);
    }
    EXPECT_THAT(ranges, ElementsAre(std::pair<DWORD, DWORD>(50, 58), std::pair<DWORD, DWORD>(58, 66),
                                    std::pair<DWORD, DWORD>(66, 74), std::pair<DWORD, DWORD>(74, 75),
                                    std::pair<DWORD, DWORD>(75, 75)));
}

// The positions fit a step of 25 / 4 = 6 per file: 90 + 6 gives 96, the next 102 is held at end
// 100, and further files stay at 100.
TEST(ProgressDivision, FileStepsStopAtTheEndOfTheCommandsShare)
{
    VnInfProgress progress;
    progress.position = 90;
    progress.end = 100;
    progress.increment = 25;
    VnProgress::BeginFileQueue(progress);
    std::vector<DWORD> positions;
    for (int i = 0; i < 3; ++i)
        positions.push_back(VnProgress::AdvanceFile(progress, 4));
    EXPECT_THAT(positions, ElementsAre(96u, 100u, 100u));
}

class ProgressDll : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        g_reported.clear();
        g_reboots.clear();
    }
    // Prepends the section header and requires the walk to return 0, so every line given here must
    // be accepted even when it has no effect.
    ScriptObject& OpenProgress(const std::string& lines)
    {
        ScriptObject& inf = Open("[progress_dll]\r\n" + lines);
        EXPECT_EQ(inf.Walk("progress_dll", &ScriptObject::_ReadProgressDLLInfo, 0), 0u);
        return inf;
    }
    std::string Output() const { return ReadText(Path("progress.out")); }
};

// Key names match without regard to case, 140 is reported as 100, and the reboot handler runs
// because the result is VNINF_REBOOT_REQUIRED; {TEST-APP} is the app id Open uses when none is
// given.
TEST_F(ProgressDll, HandlersAreFoundAndCalledWithTheAppId)
{
    std::string dll = Stage("progressfx.dll", "progressfx.dll");
    ScriptObject& inf =
        OpenProgress("DllPath=\"" + dll + "\"\r\nevnt_progress=OnProgress\r\nEVNT_REBOOT=OnReboot\r\n");
    inf.ReportProgress(40);
    inf.ReportProgress(140);
    inf.SetResult(VNINF_REBOOT_REQUIRED);
    inf.FireRebootEvent(VN_INSTALL);
    EXPECT_EQ(Output(), "loaded\nprogress {TEST-APP} 40\nprogress {TEST-APP} 100\nreboot {TEST-APP}\n");
}

// Every line names an unknown command, yet the walk returns 0 and each line still advances by one
// increment. With 3 commands the floor leaves the last report at 99, never 100.
TEST_F(ProgressDll, EachCommandOfTheMainSectionAdvancesByOneShare)
{
    struct Case
    {
        int commands;
        std::vector<DWORD> reported;
    } cases[] = {{4, {25, 50, 75, 100}}, {3, {33, 66, 99}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        std::string main = "[Install]\r\n";
        for (int i = 0; i < c.commands; ++i)
            main.append("S").append(std::to_string(i)).append("=nosuchcommand\r\n");
        ScriptObject& inf = Open(main);
        inf.m_progressCallback = RecordProgress;
        inf.m_progress.increment = VnProgress::CommandIncrement(0, 100, c.commands);
        // Cleared per case so the 4-command reports do not leak into the 3-command case.
        g_reported.clear();
        EXPECT_EQ(inf.WalkMain("Install", VN_INSTALL), 0u);
        EXPECT_EQ(g_reported, c.reported);
    }
}

// The cases show the handler runs on an install only when the result asks for a reboot, and on an
// uninstall even after success.
TEST_F(ProgressDll, RebootHandlerOnRestartOrUninstallOnly)
{
    struct Case
    {
        DWORD installType;
        DWORD result;
        bool called;
    } cases[] = {{VN_INSTALL, VNINF_SUCCESS, false},
                 {VN_INSTALL, VNINF_REBOOT_REQUIRED, true},
                 {VN_INSTALL, VNINF_FAILURE, false},
                 {VN_UNINSTALL, VNINF_SUCCESS, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.installType << "/" << c.result);
        ScriptObject& inf = Open("");
        inf.m_rebootCallback = RecordReboot;
        inf.SetResult(c.result);
        g_reboots.clear();
        inf.FireRebootEvent(c.installType);
        EXPECT_EQ(g_reboots.size(), c.called ? 1u : 0u);
    }
    // With no reboot handler set, firing the event must simply do nothing.
    Open("").FireRebootEvent(VN_UNINSTALL);
}

// Handler names read before DLLPATH find no module to look up, so they stay unset even though the
// DLL loads afterwards; the unknown key Other is passed over without failing the walk. An export
// that does not exist also leaves the handler unset, so ReportProgress(10) writes no line.
TEST_F(ProgressDll, HandlersBeforeTheDllOrMissingExportsLeaveReportingOff)
{
    std::string dll = Stage("progressfx.dll", "progressfx.dll");
    ScriptObject& early = OpenProgress("EVNT_PROGRESS=OnProgress\r\nEVNT_REBOOT=OnReboot\r\nDLLPATH=\"" +
                                       dll + "\"\r\nOther=ignored\r\n");
    EXPECT_NE(early.m_progressDll, nullptr);
    EXPECT_EQ(early.m_progressCallback, nullptr);
    EXPECT_EQ(early.m_rebootCallback, nullptr);
    ScriptObject& missing = OpenProgress("DLLPATH=\"" + dll + "\"\r\nEVNT_PROGRESS=NoSuchExport\r\n");
    EXPECT_EQ(missing.m_progressCallback, nullptr);
    missing.ReportProgress(10);
    // The first object's release unloaded its DLL; the second one loaded it again.
    EXPECT_EQ(Output(), "loaded\nloaded\n");
}

// An empty DLLPATH value ends the walk with 87, and so does a null key passed straight to
// _ReadProgressDLLInfo.
TEST_F(ProgressDll, EmptyKeyOrValueGives87)
{
    ScriptObject& inf = Open("[progress_dll]\r\nDLLPATH=\r\n");
    EXPECT_EQ(inf.Walk("progress_dll", &ScriptObject::_ReadProgressDLLInfo, 0),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf._ReadProgressDLLInfo(nullptr, "x", 0, nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProgressDll, BareNameIsTakenFromTheWorkingFolderNeverFromTemp)
{
    // TEMP of a run as SYSTEM is the machine's, where any user may plant a DLL of that name.
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // A DLL of the bare name is placed only in TEMP at first; the load must fail, and no module
    // from that path may be in the process.
    std::string inTemp = std::string(temp) + "vnprogress_bare.dll";
    ASSERT_TRUE(CopyFileA(FixturePath("progressfx.dll").c_str(), inTemp.c_str(), FALSE));
    ScriptObject& absent = OpenProgress("DLLPATH=vnprogress_bare.dll\r\n");
    EXPECT_EQ(absent.m_progressDll, nullptr);
    EXPECT_EQ(GetModuleHandleA(inTemp.c_str()), nullptr);

    // The same name staged in the working folder is loaded, and the full module path must equal
    // the staged one, compared without case.
    std::string beside = Stage("progressfx.dll", "vnprogress_bare.dll");
    ScriptObject& inf = OpenProgress("DLLPATH=vnprogress_bare.dll\r\n");
    char loaded[MAX_PATH] = {};
    ASSERT_NE(inf.m_progressDll, nullptr);
    GetModuleFileNameA(inf.m_progressDll, loaded, MAX_PATH);
    EXPECT_EQ(_stricmp(loaded, beside.c_str()), 0) << loaded;
    DeleteFileA(inTemp.c_str());
}

// In a folder standard users can write the DLL would load what they put beside it: a run with a
// private working folder loads a copy made there, a script run in place none.
TEST_F(ProgressDll, ADllWhereUsersCanWriteIsLoadedFromACopyOrNotAtAll)
{
    // kit is made writable by users before either open. The copied run's DLL writes its output
    // beside the copy, so nothing may appear in kit itself.
    CreateDirectoryA(Path("kit").c_str(), nullptr);
    const std::string dll = Stage("progressfx.dll", "kit\\progressfx.dll");
    VnTest::CUserWritableFolder writable(Path("kit"));
    ScriptObject& copied = Open("[progress_dll]\r\nDLLPATH=\"" + dll + "\"\r\nEVNT_PROGRESS=OnProgress\r\n",
                                VN_INSTALL, "{TEST-APP}", TRUE);
    EXPECT_EQ(copied.Walk("progress_dll", &ScriptObject::_ReadProgressDLLInfo, 0), 0u);
    copied.ReportProgress(7);
    EXPECT_EQ(BesideTheCopy(copied, "progress.out"), "loaded\nprogress {TEST-APP} 7\n");
    EXPECT_FALSE(FileThere(Path("kit\\progress.out")));

    // The same DLL opened without the private folder is refused, leaving m_progressDll null and no
    // output in kit.
    ScriptObject& inPlace = OpenProgress("DLLPATH=\"" + dll + "\"\r\n");
    EXPECT_EQ(inPlace.m_progressDll, nullptr);
    EXPECT_FALSE(FileThere(Path("kit\\progress.out")));
}

// The handler comes from the first DLL. A later DLLPATH loads the second, whose output holds only
// its load line, while the first stays loaded and still writes the progress line.
TEST_F(ProgressDll, ReplacedDllStaysLoadedWhileItsHandlerIsInUse)
{
    std::string first = Stage("progressfx.dll", "progressfx.dll");
    CreateDirectoryA(Path("second").c_str(), nullptr);
    std::string second = Stage("progressfx.dll", "second\\progressfx2.dll");
    ScriptObject& inf = OpenProgress("DLLPATH=\"" + first + "\"\r\nEVNT_PROGRESS=OnProgress\r\nDLLPATH=\"" +
                                     second + "\"\r\n");
    inf.ReportProgress(5);
    EXPECT_EQ(Output(), "loaded\nprogress {TEST-APP} 5\n");
    EXPECT_EQ(ReadText(Path("second\\progress.out")), "loaded\n");
}

// Turns on signature checks with the test roots installed, so each load below depends on the
// check's verdict.
class ProgressSignatureGate : public ProgressDll
{
protected:
    void SetUp() override
    {
        ProgressDll::SetUp();
        InstallTestRoots();
        VnModule().VerifySignatures = TRUE;
    }
};

// Held from the check until it is loaded: the DLL loaded is the DLL checked.
TEST_F(ProgressSignatureGate, TheCheckedDllIsHeldUntilItIsLoaded)
{
    // The module check is swapped for VnTest::RacingCheck only around the open, and restored
    // before any outcome is examined, so later tests get the previous check back.
    ScriptModuleCheck previous = SetScriptModuleCheck(VnTest::RacingCheck);
    VnTest::ForgetRace();
    std::string dll = Stage("progressfx.dll", "progressfx.dll");
    ScriptObject& inf = OpenProgress("DLLPATH=\"" + dll + "\"\r\n");
    SetScriptModuleCheck(previous);
    const VnTest::CheckRace& race = VnTest::LastRace();
    // checks counts calls to the swapped-in check during the open; one is expected.
    EXPECT_EQ(race.checks, 1);
    VnTest::ExpectTheFileWasHeld(race);
    EXPECT_NE(inf.m_progressDll, nullptr);
}

TEST_F(ProgressSignatureGate, OnlyATrustedDllIsLoaded)
{
    // The plain fixture copy fails the check: no module is loaded, and its code never runs to
    // write progress.out.
    std::string unsigned_ = Stage("progressfx.dll", "progressfx.dll");
    ScriptObject& refused = OpenProgress("DLLPATH=\"" + unsigned_ + "\"\r\nEVNT_PROGRESS=OnProgress\r\n");
    EXPECT_EQ(refused.m_progressDll, nullptr);
    EXPECT_FALSE(FileThere(Path("progress.out")));

    // The copy staged from exe\progressfx.dll passes the check, loads and reports.
    std::string signed_ = Stage("exe\\progressfx.dll", "progressfx.dll");
    ScriptObject& trusted = OpenProgress("DLLPATH=\"" + signed_ + "\"\r\nEVNT_PROGRESS=OnProgress\r\n");
    trusted.ReportProgress(1);
    EXPECT_EQ(Output(), "loaded\nprogress {TEST-APP} 1\n");
}

} // namespace
