/*
 * Tests how the flow engine fills and uses script variables and directory ids. PreInstall reads
 * "env-var" lines, or "env-var64" lines when m_is64BitWindows reports true, into m_variables.
 * _ProcessUpdateEnvVars re-reads a named section, and _ProcessUpdateDirIds stores expanded paths
 * in m_writtenDirIds. Replace, _ReplaceVars and ExpandDirectoryIds put those values into text.
 * Each test opens a script written through the FlowTest fixture and checks the results against
 * values it placed under one HKLM test key, in one or both WOW64 views.
 */
#include "FlowFixture.h"

#include "platform/MachineEnvironment.h"
#include "platform/OsInfo.h"
#include "platform/Path.h"
#include "platform/RegValue.h"
#include "platform/ShellFolders.h"

#include <shlobj.h>

#include <cstring>

namespace {

// Every test writes below this HKLM path, and the script lines name the same path, so their $reg$
// lookups read what the test wrote.
constexpr const char* kTestKey = "Software\\VnFlowVars";

// Creates or opens the test key in the given view (0 means the process's own view) and stores a
// REG_SZ. The byte count includes the terminating null, so "C:\\Product32" (12 characters) is
// written as 13 bytes. An ASSERT inside a void helper only returns from the helper, so the calling
// test keeps running after a failed write.
void WriteMachineString(REGSAM view, const char* name, const std::string& value)
{
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_WRITE | view, nullptr,
                              &created, nullptr),
              ERROR_SUCCESS);
    CHKey key(created);
    ASSERT_EQ(RegSetValueExA(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
}

class VariablesTest : public FlowTest
{
protected:
    // Deletes the key from both views because on a 64-bit system the 32-bit and 64-bit keys are
    // separate. Without this, values from one test would be read by the next. The base TearDown
    // runs last.
    void TearDown() override
    {
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kTestKey, KEY_WOW64_32KEY, 0);
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kTestKey, KEY_WOW64_64KEY, 0);
        FlowTest::TearDown();
    }
};

// One line for each outcome: a good lookup, a missing value, a line without "$reg$", a line
// without the colon before "name=", a 600-character value, and a "$default$". The first test
// expects only %APPDIR% to be assigned, so every other line is dropped without failing the
// section.
const char* kVariableLines = "%APPDIR%=$reg$key=Software\\VnFlowVars:name=InstallDir\r\n"
                             "%MISSING%=$reg$key=Software\\VnFlowVars:name=Nothing\r\n"
                             "%BAD%=key=Software\\VnFlowVars:name=InstallDir\r\n"
                             "%NOCOLON%=$reg$key=Software\\VnFlowVars name=InstallDir\r\n"
                             "%LONG%=$reg$key=Software\\VnFlowVars:name=Long\r\n"
                             "%VNFLOWDEF%=$default$:value=C:\\cut\r\n";

TEST_F(VariablesTest, VariableLinesFromTheRegistryAndDefaultsNeverStopTheSection)
{
    // View 0 is the only view the test reads, because it forces a 32-bit answer from
    // m_is64BitWindows.
    WriteMachineString(0, "InstallDir", "C:\\Product32");
    WriteMachineString(0, "Long", std::string(600, 'x'));
    // Clears VNFLOWDEF so that the "$default$" line has an unset variable to fill.
    ScopedEnvironment def("VNFLOWDEF", nullptr);
    auto inf = Open(WriteScript("vars.inf", std::string("[env-var]\r\n") + kVariableLines +
                                                "[DirIDs]\r\n49000=%APPDIR%\\Bin\r\n49001=%NOPE%\\x\r\n"));
    // Makes PreInstall take the 32-bit path and read [env-var].
    inf->m_is64BitWindows = [] { return false; };
    EXPECT_EQ(inf->PreInstall(), ERROR_SUCCESS);
    EXPECT_EQ(inf->m_variables, (std::map<std::string, std::string>{{"%APPDIR%", "C:\\Product32"}}));
    char value[32] = {};
    GetEnvironmentVariableA("VNFLOWDEF", value, sizeof(value));
    // "value=C:\\cut" leaves "C" in the environment: the default's value ends at the first colon,
    // the same character that separates the line's fields.
    EXPECT_STREQ(value, "C");
    // An unknown name stays as written, then goes through environment expansion (which keeps it too).
    EXPECT_EQ(inf->m_writtenDirIds[49000], "C:\\Product32\\Bin");
    EXPECT_EQ(inf->m_writtenDirIds[49001], "%NOPE%\\x");
}

TEST_F(VariablesTest, Env64SectionReadsTheNativeViewAndReplacesAVariable)
{
    if (!IsWow64())
        GTEST_SKIP() << "a 32-bit system has one registry view";
    WriteMachineString(KEY_WOW64_32KEY, "InstallDir", "C:\\Product32");
    WriteMachineString(KEY_WOW64_64KEY, "InstallDir", "C:\\Product64");
    // All three sections hold the same line. "env-var64" is the one PreInstall uses on a 64-bit
    // system, and "more" is processed later on demand.
    auto inf = Open(WriteScript("vars64.inf",
                                "[env-var]\r\n%APPDIR%=$reg$key=Software\\VnFlowVars:name=InstallDir\r\n"
                                "[env-var64]\r\n%APPDIR%=$reg$key=Software\\VnFlowVars:name=InstallDir\r\n"
                                "[more]\r\n%APPDIR%=$reg$key=Software\\VnFlowVars:name=InstallDir\r\n"));
    inf->m_is64BitWindows = [] { return true; };
    inf->PreInstall();
    // The 64-bit view's value is expected after PreInstall because "env-var64" exists and is read
    // in the native view.
    EXPECT_EQ(inf->m_variables["%APPDIR%"], "C:\\Product64");
    // "updateenvvars" reads the 32-bit view and replaces the value of the same name.
    EXPECT_EQ(inf->_ProcessUpdateEnvVars("more", VN_INSTALL), ERROR_SUCCESS);
    EXPECT_EQ(inf->m_variables["%APPDIR%"], "C:\\Product32");
    // Without VN_INSTALL in the flags, the section is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(inf->_ProcessUpdateEnvVars("more", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Without "env-var64" a 64-bit system reads "env-var".
    auto fallback =
        Open(WriteScript("vars32.inf", "[env-var]\r\n%A%=$reg$key=Software\\VnFlowVars:name=InstallDir\r\n"));
    fallback->m_is64BitWindows = [] { return true; };
    fallback->PreInstall();
    // With no "env-var64" section, the "env-var" line is read in the 32-bit view, which gives
    // C:\Product32 even though the system reports 64 bits.
    EXPECT_EQ(fallback->m_variables["%A%"], "C:\\Product32");
}

// "ofsname=" reads what "regobfuscate" writes, in the view of its section; a value that is no
// scrambled record is not assigned.
TEST_F(VariablesTest, ScrambledVariablesReadTheRecordsRegObfuscateWrites)
{
    if (!IsWow64())
        GTEST_SKIP() << "a 32-bit system has one registry view";
    for (auto [options, text] :
         {std::pair{VNREG_32BIT_VIEW, "C:\\Scrambled32"}, {VNREG_64BIT_VIEW, "C:\\Scrambled64"}})
        ASSERT_EQ(VnRegWriteValue(HKEY_LOCAL_MACHINE, kTestKey, "Dir", REG_SZ,
                                  reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1),
                                  VNREG_OBFUSCATED | options),
                  ERROR_SUCCESS);
    // A plain REG_SZ read through "ofsname=" is expected to leave %P% unassigned, not to be taken
    // as text.
    WriteMachineString(KEY_WOW64_64KEY, "Plain", "C:\\Plain");
    const std::string lines = "%S%=$reg$key=Software\\VnFlowVars:ofsname=Dir\r\n"
                              "%P%=$reg$key=Software\\VnFlowVars:ofsname=Plain\r\n";
    auto inf = Open(WriteScript("ofs.inf", "[env-var64]\r\n" + lines + "[more]\r\n" + lines));
    inf->m_is64BitWindows = [] { return true; };
    inf->PreInstall();
    // After PreInstall only %S% exists, with the 64-bit text. %P% is absent.
    EXPECT_EQ(inf->m_variables, (std::map<std::string, std::string>{{"%S%", "C:\\Scrambled64"}}));
    EXPECT_EQ(inf->_ProcessUpdateEnvVars("more", VN_INSTALL), ERROR_SUCCESS);
    // "more" reads the 32-bit view and overwrites %S%. %P% is still not assigned.
    EXPECT_EQ(inf->m_variables, (std::map<std::string, std::string>{{"%S%", "C:\\Scrambled32"}}));
}

TEST_F(VariablesTest, DefaultNeverReplacesAnEnvironmentVariableThatIsSet)
{
    ScopedEnvironment set("VNFLOWSET", "mine");
    auto inf = Open(WriteScript("def.inf", "[more]\r\nVNFLOWSET=$default$:value=theirs\r\n"));
    // The "$default$" line succeeds, yet "mine" is kept, because a default only fills a variable
    // that is unset.
    EXPECT_EQ(inf->_ProcessUpdateEnvVars("more", VN_INSTALL), ERROR_SUCCESS);
    char value[16] = {};
    GetEnvironmentVariableA("VNFLOWSET", value, sizeof(value));
    EXPECT_STREQ(value, "mine");
}

TEST_F(VariablesTest, DirIdLinesFailTheSectionOnABadId)
{
    // Each section has one line: an id of 0, a non-numeric id, an id too large to be a DWORD, an
    // empty value, and a valid line whose value uses an environment variable.
    auto inf = Open(WriteScript("ids.inf", "[zero]\r\n0=C:\\x\r\n"
                                           "[word]\r\nabc=C:\\x\r\n"
                                           "[huge]\r\n99999999999=C:\\x\r\n"
                                           "[novalue]\r\n49002=\r\n"
                                           "[good]\r\n49003=%VNFLOWDIR%\\y\r\n"));
    for (const char* section : {"zero", "word", "huge", "novalue"})
        EXPECT_EQ(inf->_ProcessUpdateDirIds(section, VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
            << section;
    // VNFLOWDIR is set only after the bad sections have run. The good section must therefore
    // expand the environment when it is processed, not when the script is opened.
    ScopedEnvironment dir("VNFLOWDIR", "C:\\env");
    EXPECT_EQ(inf->_ProcessUpdateDirIds("good", VN_INSTALL), ERROR_SUCCESS);
    EXPECT_EQ(inf->m_writtenDirIds[49003], "C:\\env\\y");
    // The same good section with flags 0 is refused, as in _ProcessUpdateEnvVars.
    EXPECT_EQ(inf->_ProcessUpdateDirIds("good", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// An elevated run inherits the folders of the user who started it; the run starts by taking the
// machine's. (Wine sets these from its registry whatever the parent passes; Windows passes the user's
// HKCU\Environment: the inherited block is stood in for by setting it in this process.)
TEST_F(VariablesTest, DirIdsNameTheMachinesFoldersWhateverTheUserSetsInTheEnvironment)
{
    // The machine's folders are read before the environment is overwritten, so they can serve as
    // the expected values.
    std::string programFiles, programData;
    ASSERT_TRUE(GetShellFolderPath(CSIDL_PROGRAM_FILES, programFiles));
    ASSERT_TRUE(GetCommonAppDataPath(programData, false));
    const std::string user = Path("user");
    ASSERT_TRUE(CreateDirectoryA(user.c_str(), nullptr));
    // Points five folder variables at a user folder. Each ScopedEnvironment restores its variable
    // when the test ends.
    ScopedEnvironment files("ProgramFiles", user.c_str());
    ScopedEnvironment common("CommonProgramFiles", user.c_str());
    ScopedEnvironment data("ProgramData", user.c_str());
    ScopedEnvironment all("ALLUSERSPROFILE", user.c_str());
    ScopedEnvironment root("SystemRoot", user.c_str());

    std::wstring failed;
    // The call must put the machine's values back before the script expands %ProgramFiles% and the
    // others.
    ASSERT_EQ(VnUseMachineFolderVariables(failed), ERROR_SUCCESS);
    auto inf = Open(WriteScript("machine.inf", "[ids]\r\n49010=%ProgramFiles%\\Product\r\n"
                                               "49011=%ProgramData%\\Product\r\n"
                                               "49012=%CommonProgramFiles%\\Product\r\n"
                                               "49013=%SystemRoot%\\Product\r\n"));
    EXPECT_EQ(inf->_ProcessUpdateDirIds("ids", VN_INSTALL), ERROR_SUCCESS);
    EXPECT_EQ(inf->m_writtenDirIds[49010], programFiles + "\\Product");
    EXPECT_EQ(inf->m_writtenDirIds[49011], programData + "\\Product");
    // These two are only checked to lie outside the user folder, because the test does not read
    // their exact machine paths.
    for (DWORD id : {49012u, 49013u})
        EXPECT_FALSE(VnPath::IsWithin(inf->m_writtenDirIds[id], user)) << inf->m_writtenDirIds[id];
}

TEST_F(VariablesTest, ReplaceVarsNeverCutsLongOrGrowingText)
{
    auto inf = Open(WriteScript("replace.inf", ""));
    std::string longValue(1500, 'v');
    // %SELF% expands to text that contains itself. The expected "<%SELF%>" shows a single pass
    // with no re-expansion and no loop.
    inf->m_variables = {{"%A%", "a"}, {"%AB%", "b"}, {"%L%", longValue}, {"%SELF%", "<%SELF%>"}};
    EXPECT_EQ(inf->Replace("%A%\\%AB%"), "a\\b");
    EXPECT_EQ(inf->Replace("%SELF%"), "<%SELF%>");
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += "%L%";
    // 20 copies of a 1500-character value must give all 30000 characters, with nothing cut.
    EXPECT_EQ(inf->Replace(many.c_str()).size(), 20 * longValue.size());

    ScopedEnvironment grow("VNFLOWGROW", std::string(3000, 'g').c_str());
    // Environment variables are expanded as well: 3000 'g' characters twice give 6000.
    EXPECT_EQ(inf->Replace("%VNFLOWGROW%%VNFLOWGROW%"), std::string(6000, 'g'));

    // A buffer smaller than the expansion is refused, not overrun.
    char small[8] = {};
    DWORD size = sizeof(small);
    // An 8-byte buffer is refused with ERROR_INSUFFICIENT_BUFFER, and size is raised to the length
    // the 3000-character expansion needs.
    EXPECT_EQ(inf->_ReplaceVars("%VNFLOWGROW%", small, &size), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_GT(size, 3000u);
    size = 0;
    // Empty input with a null buffer and zero size is refused, and so is a null size pointer.
    EXPECT_EQ(inf->_ReplaceVars("", nullptr, &size), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ReplaceVars("x", nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(VariablesTest, LocaleIdDefaultsTo1033)
{
    auto inf = Open(WriteScript("locale.inf", ""));
    {
        // With VarnexLocaleId unset, GetLocaleId returns "1033" and also writes that value into
        // the environment.
        ScopedEnvironment unset("VarnexLocaleId", nullptr);
        EXPECT_EQ(inf->GetLocaleId(), "1033");
        char value[8] = {};
        GetEnvironmentVariableA("VarnexLocaleId", value, sizeof(value));
        EXPECT_STREQ(value, "1033");
    }
    // A set value is returned as it stands.
    ScopedEnvironment set("VarnexLocaleId", "1031");
    EXPECT_EQ(inf->GetLocaleId(), "1031");
}

TEST_F(VariablesTest, InternalDirIdsNameTheEngineFolders)
{
    // Opened as an install that copies the script, so the working folder is a private folder and
    // the internal ids have a folder to name.
    auto inf = Open(WriteScript("internal.inf", ""), VN_INSTALL, TRUE);
    EXPECT_EQ(inf->_SetInternalDirIDs(), ERROR_SUCCESS);
    // Id 33000 is the base that 33400 is built on. 33300 must equal the working folder, and 33200
    // the executable's folder.
    std::string common = inf->m_writtenDirIds[33000];
    EXPECT_FALSE(common.empty());
    EXPECT_EQ(inf->m_writtenDirIds[33400], common + "\\Varnex\\Installer");
    EXPECT_EQ(inf->m_writtenDirIds[33300], inf->GetWorkingFolder());
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    // The module path is cut just after its last backslash and compared with the id plus a
    // backslash. For example, "C:\\t\\run.exe" gives "C:\\t\\", so the id must be "C:\\t" with no
    // trailing separator.
    EXPECT_EQ(inf->m_writtenDirIds[33200] + "\\", std::string(module, strrchr(module, '\\') + 1));
    EXPECT_FALSE(inf->m_writtenDirIds[33100].empty());
    EXPECT_FALSE(inf->m_writtenDirIds[33500].empty());
}

TEST_F(VariablesTest, ExpandDirectoryIdsReadsTheTwoCaches)
{
    // 33000 is in both caches and the target value wins. 49000 is only in the substituted cache
    // and is still expanded.
    auto inf = Open(WriteScript("expand.inf", ""));
    inf->m_targetDirIds[33000] = "C:\\Target";
    inf->m_substitutedDirIds[33000] = "C:\\Substituted";
    inf->m_substitutedDirIds[49000] = "C:\\Sub";
    struct Case
    {
        const char* path;
        DWORD result;
        const char* expanded;
    } cases[] = {
        {"%33000%\\x", ERROR_SUCCESS, "C:\\Target\\x"},
        {"a%49000%b%33000%", ERROR_SUCCESS, "aC:\\SubbC:\\Target"},
        {"plain", ERROR_SUCCESS, "plain"},
        {"a%%b", 13, nullptr},
        {"a%5", 13, nullptr},
        {"%0%", 13, nullptr},
        {"%12abc%", 13, nullptr},
        {"%99999999999%", 13, nullptr},
        {"%12345%", 13, nullptr},
        {"", 22, nullptr},
    };
    // Each failing case must leave the path unchanged. "%12345%" is well formed but has no entry
    // in either cache, so it fails with the same code as malformed ids. Only the empty path
    // returns the other code.
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(inf->ExpandDirectoryIds(path), c.result) << c.path;
        EXPECT_EQ(path, c.expanded ? c.expanded : c.path) << c.path;
    }
}

} // namespace
