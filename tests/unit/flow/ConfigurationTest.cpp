/*
 * Checks how a script's [installer_config] section fills m_config during PreInstall: which flag
 * values count as on, which of several duplicate lines is kept, where AppID comes from, and how
 * the installed version is read from the registry. It also checks how Run compares the version to
 * install with the installed one. Helpers write and delete string values under a test key in
 * HKEY_LOCAL_MACHINE, in a chosen registry view, so each test can set up an installed version.
 * Each test that writes the key deletes it as its last step.
 */
#include "FlowFixture.h"

#include "platform/OsInfo.h"

namespace {

// Relative to HKEY_LOCAL_MACHINE; the scripts below name the same key as HKLM,Software\VnFlowTest.
constexpr const char* kTestKey = "Software\\VnFlowTest";

// The view is 0 for the process's default, or KEY_WOW64_64KEY or KEY_WOW64_32KEY. ASSERT_EQ inside
// a void helper ends only this helper on failure, not the calling test.
void WriteMachineString(REGSAM view, const char* name, const char* value)
{
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_WRITE | view, nullptr,
                              &created, nullptr),
              ERROR_SUCCESS);
    CHKey key(created);
    // The size counts the terminating null, so the stored REG_SZ string is null-terminated.
    ASSERT_EQ(RegSetValueExA(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(strlen(value) + 1)),
              ERROR_SUCCESS);
}

void DeleteMachineKey(REGSAM view)
{
    // The result is ignored, so deleting a key that was never made is not treated as an error.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kTestKey, view, 0);
}

// A flag is on only for a value with a leading 1, so "yes" leaves Shared off and "10" turns
// NoAdminReqd on. Of two ForceReboot lines the last one wins, unknown keys are passed over, and
// PreInstall does not read [more].
TEST_F(FlowTest, ConfigurationFlagsNeedALeadingOneAndTakeTheirLastLine)
{
    auto inf = Open(WriteScript("config.inf", "[installer_config]\r\n"
                                              "Shared=yes\r\n"
                                              "NoAdminReqd=10\r\n"
                                              "ForceReboot=1\r\n"
                                              "ForceReboot=0\r\n"
                                              "OnOldVersionReturnSuccess=1\r\n"
                                              "Bogus=1\r\n"
                                              "Orphan\r\n"
                                              "LD=1\r\n"
                                              "[more]\r\nShared=10\r\n"));
    inf->PreInstall();
    EXPECT_FALSE(inf->m_config.shared);
    EXPECT_TRUE(inf->m_config.noAdminRequired);
    EXPECT_FALSE(inf->m_config.forceReboot);
    // A key without a value is skipped: the lines after it still count.
    EXPECT_TRUE(inf->m_config.returnSuccessOnOldVersion);
    EXPECT_TRUE(inf->m_config.ldFlag);

    // _ProcessUserConfiguration reads a named section on demand. With VN_INSTALL it applies
    // Shared=10 from [more], while an install type of 0 or an empty section name gives
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(inf->_ProcessUserConfiguration("more", VN_INSTALL), ERROR_SUCCESS);
    EXPECT_TRUE(inf->m_config.shared);
    EXPECT_EQ(inf->_ProcessUserConfiguration("more", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessUserConfiguration("", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FlowTest, LdFlagIsOnOnlyForANumberAboveZero)
{
    // A zero, a negative number, text and a number with trailing text all leave LD off; the
    // lowercase ld=7 below shows the key is matched regardless of case.
    for (const char* value : {"0", "-3", "abc", "1x"}) {
        auto inf = Open(WriteScript("ld.inf", std::string("[installer_config]\r\nLD=") + value + "\r\n"));
        inf->PreInstall();
        EXPECT_FALSE(inf->m_config.ldFlag) << value;
    }
    auto inf = Open(WriteScript("ld.inf", "[installer_config]\r\nld=7\r\n"));
    inf->PreInstall();
    EXPECT_TRUE(inf->m_config.ldFlag);
}

TEST_F(FlowTest, FirstAppIdVersionAndInstalledVersionStay)
{
    // The registry holds two values, and the script gives AppID, VersionToInstall and
    // CurrentVersionRegKey twice each. The first line of each is kept, so installedVersion comes
    // from Version rather than Other.
    WriteMachineString(0, "Version", "5.2.0.0");
    WriteMachineString(0, "Other", "9.9.9.9");
    std::string script = "[installer_config]\r\n"
                         "AppID={FROM-SCRIPT}\r\n"
                         "VersionToInstall=5.1.0\r\n"
                         "VersionToInstall=7.0.0\r\n"
                         "CurrentVersionRegKey=HKLM,Software\\VnFlowTest,Version\r\n"
                         "CurrentVersionRegKey=HKLM,Software\\VnFlowTest,Other\r\n"
                         "[override]\r\nAppID={OVERRIDE}\r\nVersionToInstall=8.0.0\r\n";
    auto fromCaller = Open(WriteScript("first.inf", script));
    fromCaller->PreInstall();
    // The AppID passed to Open, {FLOW-APP} by default, wins over the one in the script.
    EXPECT_EQ(fromCaller->GetAppId(), "{FLOW-APP}");
    EXPECT_EQ(fromCaller->m_config.versionToInstall, "5.1.0");
    EXPECT_EQ(fromCaller->m_config.installedVersion, "5.2.0.0");

    // With a null appId, the script's first AppID is used. A later section that sets AppID and
    // VersionToInstall through _ProcessUserConfiguration changes neither value.
    auto fromScript = Open(WriteScript("first.inf", script), VN_INSTALL, FALSE, nullptr);
    fromScript->PreInstall();
    fromScript->_ProcessUserConfiguration("override", VN_INSTALL);
    EXPECT_EQ(fromScript->GetAppId(), "{FROM-SCRIPT}");
    EXPECT_EQ(fromScript->m_config.versionToInstall, "5.1.0");
    DeleteMachineKey(0);
}

TEST_F(FlowTest, InstalledVersionNeedsAnExactRootAndAStringValue)
{
    WriteMachineString(0, "Version", "5.2.0.0");
    HKEY created = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_WRITE, nullptr, &created, nullptr),
        ERROR_SUCCESS);
    // A REG_DWORD value next to the string one; the script line that names it must not yield a
    // version.
    DWORD number = 5;
    RegSetValueExA(created, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    RegCloseKey(created);
    // Each line must leave installedVersion empty. The Version value exists, so the first line
    // fails only because its root is written in lower case; the others name a DWORD value, a
    // missing value, or give no key and value fields at all.
    for (const char* line :
         {"CurrentVersionRegKey=hklm,Software\\VnFlowTest,Version",
          "CurrentVersionRegKey=HKLM,Software\\VnFlowTest,Number",
          "CurrentVersionRegKey=HKLM,Software\\VnFlowTest,Missing", "CurrentVersionRegKey=1"}) {
        auto inf = Open(WriteScript("root.inf", std::string("[installer_config]\r\n") + line + "\r\n"));
        inf->PreInstall();
        EXPECT_EQ(inf->m_config.installedVersion, "") << line;
    }
    DeleteMachineKey(0);
}

TEST_F(FlowTest, InstalledVersion64ReadsTheNativeView)
{
    // Only under WOW64 do the 64-bit and 32-bit views differ, so the two values written below land
    // in separate places.
    if (!IsWow64())
        GTEST_SKIP() << "a 32-bit system has one registry view";
    WriteMachineString(KEY_WOW64_64KEY, "Version", "6.0.0.0");
    WriteMachineString(KEY_WOW64_32KEY, "Version", "3.0.0.0");
    auto inf = Open(WriteScript("view.inf", "[installer_config]\r\n"
                                            "CurrentVersionRegKey64=HKLM,Software\\VnFlowTest,Version\r\n"));
    inf->PreInstall();
    // CurrentVersionRegKey64 reads the 64-bit view, while the plain key reads the 32-bit view this
    // process sees by default.
    EXPECT_EQ(inf->m_config.installedVersion, "6.0.0.0");
    auto plain = Open(WriteScript("view.inf", "[installer_config]\r\n"
                                              "CurrentVersionRegKey=HKLM,Software\\VnFlowTest,Version\r\n"));
    plain->PreInstall();
    EXPECT_EQ(plain->m_config.installedVersion, "3.0.0.0");
    DeleteMachineKey(KEY_WOW64_64KEY);
    DeleteMachineKey(KEY_WOW64_32KEY);
}

// One Run case: the two versions, extra [installer_config] lines, Run's expected result, and
// whether the main section ran.
struct VersionRun
{
    const char* toInstall;
    const char* installed;
    const char* extraConfig;
    DWORD expected;
    bool mainRuns;
};

TEST_F(FlowTest, RunComparesTheVersionToInstallWithTheInstalledOne)
{
    // Of these cases only the older version to install stops Run. It stops with
    // VNINF_NEWER_INSTALLED, or with VNINF_SUCCESS when OnOldVersionReturnSuccess=1, and in both
    // the main section does not run; a newer or equal version runs it.
    const VersionRun runs[] = {
        {"5.1.0", "5.2.0.0", "", VNINF_NEWER_INSTALLED, false},
        {"5.1.0", "5.2.0.0", "OnOldVersionReturnSuccess=1\r\n", VNINF_SUCCESS, false},
        {"5.1.0.7", "5.1.0", "", VNINF_SUCCESS, true},
        {"5.1", "5.1", "", VNINF_SUCCESS, true},
        {"5.3.0", "5.2.0.0", "", VNINF_SUCCESS, true},
    };
    for (const VersionRun& run : runs) {
        WriteMachineString(0, "Version", run.installed);
        std::string script = std::string("[installer_config]\r\nVersionToInstall=") + run.toInstall +
                             "\r\nCurrentVersionRegKey=HKLM,Software\\VnFlowTest,Version\r\n" +
                             run.extraConfig +
                             "[Install_NT]\r\nVars=updateenvvars\r\n"
                             "[Vars]\r\n%VNFLOWRAN%=$default$:value=yes\r\n";
        // VNFLOWRAN is removed before the run, and the main section's Vars line sets it to yes, so
        // its presence afterwards shows whether the main section ran.
        ScopedEnvironment ran("VNFLOWRAN", nullptr);
        auto inf = Open(WriteScript("version.inf", script), VN_INSTALL, TRUE);
        // The working folder's path is taken before Run, because Run may delete the folder.
        std::string working = inf->GetWorkingFolder();
        EXPECT_EQ(inf->Run(VN_INSTALL), run.expected) << run.toInstall << " over " << run.installed;
        char value[8] = {};
        EXPECT_EQ(GetEnvironmentVariableA("VNFLOWRAN", value, sizeof(value)) != 0, run.mainRuns)
            << run.toInstall;
        // A stopped install takes its private copy away at once, also when it reports success.
        EXPECT_EQ(GetFileAttributesA(working.c_str()) != INVALID_FILE_ATTRIBUTES, run.mainRuns)
            << run.toInstall;
    }
    DeleteMachineKey(0);
}

} // namespace
