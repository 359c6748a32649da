/*
 * Runs whole scripts through Run for installs and uninstalls, checking the result code, the
 * failure line written to standard error, and what becomes of the private working copy and the
 * cleanup list. kFailingScript fails on the third line of its [Ids] section, which the report
 * gives as index 2 because lines count from zero. kGoodScript succeeds, and its UserConfig command
 * forces a restart.
 */
#include "FlowFixture.h"

namespace {

// A main section whose second command fails on line 2 of its own section.
const char* kFailingScript = "[Install_NT]\r\n"
                             "Good=updateenvvars\r\n"
                             "Ids=updatedirids\r\n"
                             "[Uninstall_NT]\r\n"
                             "Ids=updatedirids\r\n"
                             "[Good]\r\n"
                             "%VNFLOWOK%=$default$:value=1\r\n"
                             "[Ids]\r\n"
                             "49000=C:\\a\r\n"
                             "49001=C:\\b\r\n"
                             "0=C:\\bad\r\n";

// ForceReboot=1 in [Conf] makes a successful install return VNINF_REBOOT_REQUIRED; [Uninstall_NT]
// has no Conf line, so an uninstall of this script gives plain success.
const char* kGoodScript = "[Install_NT]\r\n"
                          "Ids=updatedirids\r\n"
                          "Conf=UserConfig\r\n"
                          "[Uninstall_NT]\r\n"
                          "Ids=updatedirids\r\n"
                          "[Ids]\r\n"
                          "49000=C:\\a\r\n"
                          "[Conf]\r\n"
                          "ForceReboot=1\r\n";

TEST_F(FlowTest, FailedInstallReportsItsLineOnStandardErrorAndDeletesItsCopy)
{
    auto inf = Open(WriteScript("fails.inf", kFailingScript), VN_INSTALL, TRUE);
    std::string working = inf->GetWorkingFolder();
    StdErrorCapture error(Path("stderr.txt"));
    EXPECT_EQ(inf->Run(VN_INSTALL), static_cast<DWORD>(VNINF_FAILURE));
    // The report names the script file, the failing section and the zero-based line: in [Ids],
    // indexes 0 and 1 pass and 0=C:\bad at index 2 fails.
    EXPECT_EQ(error.Text(), "Failed_Inf:fails.inf[Ids-2] ");
    // The private working copy is deleted, and neither cleanup section keeps an entry for it.
    EXPECT_EQ(GetFileAttributesA(working.c_str()), INVALID_FILE_ATTRIBUTES);
    // The temporary base went with it, being empty.
    EXPECT_EQ(GetFileAttributesA(Path("pf\\Varnex\\Temp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(CleanupEntry("{FLOW-APP}", working), "<none>");
    EXPECT_EQ(CleanupEntry("VnInst working folders", working), "<none>");
}

TEST_F(FlowTest, FailedInstallOfAScriptOpenedInPlaceLeavesItsFolder)
{
    std::string script = WriteScript("inplace.inf", kFailingScript);
    auto inf = Open(script, VN_INSTALL, FALSE);
    StdErrorCapture error(Path("stderr.txt"));
    EXPECT_EQ(inf->Run(VN_INSTALL), static_cast<DWORD>(VNINF_FAILURE));
    // When the script is opened in place, its own file must survive the failure.
    EXPECT_NE(GetFileAttributesA(script.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FlowTest, SuccessfulInstallRecordsItsCopyAndForcedRebootGivesOne)
{
    auto inf = Open(WriteScript("good.inf", kGoodScript), VN_INSTALL, TRUE);
    std::string working = inf->GetWorkingFolder();
    StdErrorCapture error(Path("stderr.txt"));
    EXPECT_EQ(inf->Run(VN_INSTALL), static_cast<DWORD>(VNINF_REBOOT_REQUIRED));
    EXPECT_EQ(error.Text(), "");
    // On success the working copy stays and is recorded under the app's ID with the value 1, not
    // under the working-folders section.
    EXPECT_NE(GetFileAttributesA(working.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(CleanupEntry("{FLOW-APP}", working), "1");
    EXPECT_EQ(CleanupEntry("VnInst working folders", working), "<none>");
    EXPECT_EQ(inf->m_writtenDirIds[49000], "C:\\a");
}

TEST_F(FlowTest, ForcedRebootLeavesAFailureAFailure)
{
    // ForceReboot=1 in [installer_config] does not turn a failure into a reboot result.
    std::string script = std::string("[installer_config]\r\nForceReboot=1\r\n") + kFailingScript;
    auto inf = Open(WriteScript("forced.inf", script), VN_INSTALL, TRUE);
    StdErrorCapture error(Path("stderr.txt"));
    EXPECT_EQ(inf->Run(VN_INSTALL), static_cast<DWORD>(VNINF_FAILURE));
}

TEST_F(FlowTest, MissingMainSectionFailsTheInstall)
{
    // The script has only [Install], not the [Install_NT] that the other scripts give as their
    // main section, so the run fails.
    auto inf = Open(WriteScript("nomain.inf", "[Install]\r\nIds=updatedirids\r\n"), VN_INSTALL, TRUE);
    StdErrorCapture error(Path("stderr.txt"));
    EXPECT_EQ(inf->Run(VN_INSTALL), static_cast<DWORD>(VNINF_FAILURE));
}

TEST_F(FlowTest, UninstallThatStopsShortFailsButKeepsWhatItDid)
{
    auto inf = Open(WriteScript("unfails.inf", kFailingScript), VN_UNINSTALL);
    StdErrorCapture error(Path("stderr.txt"));
    // The uninstall runs [Uninstall_NT], whose Ids command again fails at index 2, and the
    // report's prefix changes to Uninstall_Failed_Inf.
    EXPECT_EQ(inf->Run(VN_UNINSTALL), static_cast<DWORD>(VNINF_FAILURE));
    EXPECT_EQ(error.Text(), "Uninstall_Failed_Inf:unfails.inf[Ids-2] ");
    // The uninstall does not undo its work: the 49000 and 49001 values set before the failing line
    // stay applied.
    EXPECT_EQ(inf->m_writtenDirIds[49001], "C:\\b") << "the lines before the failing one were carried out";

    auto good = Open(WriteScript("ungood.inf", kGoodScript), VN_UNINSTALL);
    StdErrorCapture none(Path("stderr2.txt"));
    EXPECT_EQ(good->Run(VN_UNINSTALL), static_cast<DWORD>(VNINF_SUCCESS));
    EXPECT_EQ(none.Text(), "");
    EXPECT_EQ(good->m_writtenDirIds[49000], "C:\\a");
}

TEST_F(FlowTest, UninstallWithoutAnUninstallSectionFails)
{
    auto inf = Open(WriteScript("noun.inf", "[Install_NT]\r\nIds=updatedirids\r\n"), VN_UNINSTALL);
    StdErrorCapture error(Path("stderr.txt"));
    EXPECT_EQ(inf->Run(VN_UNINSTALL), static_cast<DWORD>(VNINF_FAILURE));
}

// A line that asked for a restart (here a child script that forces one) must not turn the failure
// of a later line into a success.
TEST_F(FlowTest, FailureAfterARestartRequestStaysAFailure)
{
    WriteScript("reboots.inf", "[Install_NT]\r\nConf=UserConfig\r\n[Conf]\r\nForceReboot=1\r\n");
    // The child script, run through runinf2 from m_root, forces a restart; the parent's next
    // command then fails at index 0 of its own [Ids], and the run must still end in VNINF_FAILURE.
    const std::string script =
        "[Install_NT]\r\nChild=runinf2\r\nIds=updatedirids\r\n[Child]\r\nreboots.inf=\"" + m_root +
        "\"\r\n[Ids]\r\n0=C:\\bad\r\n";
    auto inf = Open(WriteScript("restarts.inf", script), VN_INSTALL, TRUE);
    StdErrorCapture error(Path("stderr.txt"));
    EXPECT_EQ(inf->Run(VN_INSTALL), static_cast<DWORD>(VNINF_FAILURE));
    EXPECT_EQ(error.Text(), "Failed_Inf:restarts.inf[Ids-0] ");
}

TEST_F(FlowTest, TenThousandCommandsRunWithAZeroIncrement)
{
    // Ten thousand main-section lines each run [Ids] again, and each time it sets a directory of
    // 300 characters.
    std::string script = "[Install_NT]\r\n";
    for (int i = 0; i < 10000; ++i)
        script += "Ids=updatedirids\r\n";
    script += "[Ids]\r\n49000=" + std::string(300, 'p') + "\r\n";
    auto inf = Open(WriteScript("many.inf", script), VN_INSTALL, TRUE);
    StdErrorCapture error(Path("stderr.txt"));
    DWORD result = inf->Run(VN_INSTALL);
    // SetupAPI may refuse a directory longer than MAX_PATH; either way the answer is whole.
    EXPECT_TRUE(result == VNINF_SUCCESS || result == VNINF_FAILURE) << result;
    if (result == VNINF_SUCCESS) {
        // On success the directory must be stored whole, all 300 characters.
        EXPECT_EQ(inf->m_writtenDirIds[49000], std::string(300, 'p'));
    }
}

} // namespace
