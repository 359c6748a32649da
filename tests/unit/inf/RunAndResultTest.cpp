/*
 * Tests how a run ends and how its result is kept: the ranking SetResult applies, the
 * administrator check played through the m_isAdministrator seam with counting checks, and the run
 * gate that sees the script's AppID and can stop a run. It also covers the CVnSetupAPI wrapper
 * with its libraries or functions missing, and loaded from the system folder. Most runs open a
 * private copy of the script, so the tests can observe whether its working folder survives.
 */
#include "InfFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// A minimal script whose single Install_NT line names vercopy, which TestInf records instead of
// running.
const char* const kScript = "[Version]\nSignature=\"$Windows NT$\"\n[Install_NT]\nA=vercopy\n";

// Counts calls to the administrator check; each test resets it before the run it measures.
int g_adminChecks = 0;
bool NotAdministrator()
{
    ++g_adminChecks;
    return false;
}
bool Administrator()
{
    ++g_adminChecks;
    return true;
}

} // namespace

TEST(InfResult, ResultOnlyRisesBySeverityRank)
{
    // Each case sets two results in turn and expects the higher-ranked one. The rank is not
    // numeric order: traced through the table, 0 < 1 < 14 < 15 < 17 < 3 < 99, while 2, 5 and 1000
    // never displace 0 or 1.
    struct Case
    {
        DWORD current, set, expected;
    } cases[] = {
        {3, 1, 3},    {17, 3, 3},  {0, 5, 0},   {0, 1, 1}, {1, 14, 14}, {14, 15, 15}, {15, 17, 17},
        {17, 15, 17}, {3, 99, 99}, {99, 3, 99}, {1, 0, 1}, {0, 2, 0},   {1, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " then " << c.set);
        CVnPtr<TestInf> inf(new TestInf());
        inf->SetResult(c.current);
        inf->SetResult(c.set);
        EXPECT_EQ(c.expected, inf->GetResult());
    }
}

// Wine's process is always an administrator: the missing privilege is played through the seam;
// only real Windows shows CheckTokenMembership answering false.
TEST_F(InfTest, RunWithoutAdministratorRightsDeletesThePrivateCopyAndReturns17)
{
    auto inf = Open(WriteFile("setup.inf", kScript), VN_INSTALL, TRUE);
    std::string folder = inf->GetWorkingFolder();
    ASSERT_TRUE(Exists(folder + "\\setup.inf"));
    // Assigned after Open, because the check is consulted by Run, as the counting tests show.
    inf->m_isAdministrator = NotAdministrator;

    EXPECT_EQ(17u, inf->Run(VN_INSTALL));
    EXPECT_EQ(17u, inf->GetResult());
    EXPECT_FALSE(Exists(folder));
}

TEST_F(InfTest, RunWithoutAdministratorRightsLeavesAScriptOpenedInPlaceAlone)
{
    std::string path = WriteFile("setup.inf", kScript);
    // Without copyToTemp the object reads the script where it lies, so a refusal must leave that
    // file in place.
    auto inf = Open(path, VN_UNINSTALL);
    inf->m_isAdministrator = NotAdministrator;

    EXPECT_EQ(17u, inf->Run(VN_UNINSTALL));
    EXPECT_TRUE(Exists(path));
}

TEST_F(InfTest, AdministratorCheckIsSkippedOnlyWhenTheScriptSaysSo)
{
    for (bool noAdminRequired : {false, true}) {
        SCOPED_TRACE(noAdminRequired);
        auto inf = Open(WriteFile("setup.inf", kScript), VN_INSTALL, TRUE);
        inf->m_isAdministrator = Administrator;
        // With noAdminRequired the check is never called (count 0); otherwise it is called exactly
        // once. In both cases the run goes on and keeps its working folder.
        inf->m_config.noAdminRequired = noAdminRequired;
        g_adminChecks = 0;

        EXPECT_NE(17u, inf->Run(VN_INSTALL));
        EXPECT_EQ(noAdminRequired ? 0 : 1, g_adminChecks);
        EXPECT_TRUE(Exists(inf->GetWorkingFolder()));
    }
}

// The AppID of a script run by the engine comes from its own configuration: the gate must see it,
// and a refusal must come before the installed-version and administrator checks act.
TEST_F(InfTest, TheRunGateGetsTheScriptsOwnAppIdAndItsRefusalEndsTheRunUntouched)
{
    const std::string script = "[Version]\nSignature=\"$Windows NT$\"\n[installer_config]\nAppID={VNGATE}\n"
                               "[Install_NT]\nA=vercopy\n";
    for (DWORD answer : {DWORD{ERROR_SUCCESS}, DWORD{ERROR_INSTALL_ALREADY_RUNNING}}) {
        SCOPED_TRACE(answer);
        auto inf = Open(WriteFile("setup.inf", script), VN_INSTALL, TRUE);
        inf->m_appId.clear(); // as the engine opens its script: no AppID from a caller
        inf->m_isAdministrator = Administrator;
        std::vector<std::string> seen;
        // A refusal is expected to become the run's result, to skip the administrator check, to
        // delete the working folder and to run no script line.
        inf->SetRunGate([&](const std::string& appId) {
            seen.push_back(appId);
            return answer;
        });
        g_adminChecks = 0;

        const DWORD result = inf->Run(VN_INSTALL);
        EXPECT_EQ(std::vector<std::string>{"{VNGATE}"}, seen);
        EXPECT_EQ(answer == ERROR_SUCCESS, result != ERROR_INSTALL_ALREADY_RUNNING);
        EXPECT_EQ(answer == ERROR_SUCCESS ? 1 : 0, g_adminChecks);
        EXPECT_EQ(answer == ERROR_SUCCESS, Exists(inf->GetWorkingFolder()));
        EXPECT_EQ(answer == ERROR_SUCCESS, !inf->calls.empty());
    }
}

TEST(InfAdministrator, WineProcessIsAnAdministrator)
{
    EXPECT_TRUE(IsProcessAdministrator());
}

TEST(VnSetupApi, MissingLibrariesOrFunctionsGiveEachCallsFailureValue)
{
    // Three ways to lack the functions: never initialised, loaded from a library that exports none
    // of them, and libraries that do not exist, for which Init still succeeds.
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<CVnSetupAPI>()> make;
    } cases[] = {
        {"not initialised", [] { return std::make_unique<CVnSetupAPI>(); }},
        {"libraries without the functions",
         [] {
             auto api = std::make_unique<CVnSetupAPI>(L"version.dll", L"version.dll");
             api->Init();
             return api;
         }},
        {"missing libraries",
         [] {
             auto api = std::make_unique<CVnSetupAPI>(L"nosuch1.dll", L"nosuch2.dll");
             EXPECT_TRUE(api->Init());
             return api;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto api = c.make();
        INFCONTEXT line = {};
        DWORD required = 7;
        char buffer[8] = {};
        UINT errorLine = 0;

        EXPECT_EQ(nullptr, api->OpenInfFile("C:\\windows\\inf\\x.inf", nullptr, INF_STYLE_WIN4, &errorLine));
        // The missing function is also reported through the last error as ERROR_PROC_NOT_FOUND.
        EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
        EXPECT_EQ(-1, api->GetLineCount(nullptr, "S"));
        EXPECT_FALSE(api->GetLineByIndex(nullptr, "S", 0, &line));
        EXPECT_EQ(0u, api->GetFieldCount(&line));
        EXPECT_FALSE(api->GetStringField(&line, 0, buffer, sizeof(buffer), &required));
        EXPECT_FALSE(api->SetDirectoryId(nullptr, 33000, "C:\\"));
        EXPECT_FALSE(api->InstallFromInfSection(nullptr, nullptr, "S", SPINST_ALL, nullptr, nullptr, 0,
                                                nullptr, nullptr));
        EXPECT_EQ(nullptr, api->InitDefaultQueueCallbackEx(nullptr, nullptr, 0));
        EXPECT_EQ(0u, api->DefaultQueueCallback(nullptr, 0, 0, 0));
        EXPECT_TRUE(FAILED(api->ExtractFiles("a.cab", "C:\\", 0, nullptr)));
        // These return nothing; the case passes if they do not fault on null handles.
        api->CloseInfFile(nullptr);
        api->TermDefaultQueueCallback(nullptr);
    }
}

TEST_F(InfTest, SetupApiFromTheSystemFolderReadsAScript)
{
    CVnSetupAPI api;
    ASSERT_TRUE(api.Init());
    // A second Init on an initialised wrapper succeeds as well.
    ASSERT_TRUE(api.Init());
    std::string path = WriteFile("a.inf", "[Version]\nSignature=\"$Windows NT$\"\n[S]\nKey=one,two\nB=c\n");
    UINT errorLine = 0;
    HINF inf = api.OpenInfFile(path.c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
    ASSERT_NE(INVALID_HANDLE_VALUE, inf);

    // Section S has two lines. Key=one,two has two value fields, and field 2 is "two", because
    // field 0 is the key in SetupAPI's numbering.
    EXPECT_EQ(2, api.GetLineCount(inf, "S"));
    INFCONTEXT line = {};
    ASSERT_TRUE(api.GetLineByIndex(inf, "S", 0, &line));
    EXPECT_EQ(2u, api.GetFieldCount(&line));
    char text[16] = {};
    ASSERT_TRUE(api.GetStringField(&line, 2, text, sizeof(text), nullptr));
    EXPECT_STREQ("two", text);
    api.CloseInfFile(inf);
}
