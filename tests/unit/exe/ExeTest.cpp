/*
 * Tests the script engine's "exe" and "dll" commands: the exit-code list parser, running a probe
 * program with the fields of a line, calling exported functions of a custom DLL, and the signature
 * gate applied before a module runs, loads or is recorded. ExeCommand and DllCommand build on
 * ScriptTest: Stage copies fixture binaries into the test root and Open parses a script text. The
 * probe and the DLL report what they saw in cmdprobe.out or customfn.out beside the file that ran,
 * which the tests read back. SignatureGate turns checks on after installing test roots and runs
 * the same commands against signed, unsigned and damaged fixtures. Programs deferred to the
 * restart are checked through their value in cleanup.ini.
 */
#include "ScriptFixture.h"

#include "inf/ModuleGate.h"
#include "inf/ops/ExitCodes.h"
#include "platform/Path.h"
#include "support/CheckRace.h"
#include "support/UserWritableFolder.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAreArray;

// Empty and blank fields are skipped, not rejected; spaces around a number are allowed; INT32_MIN
// parses while 2147483648 overflows and is kept as rejected text.
TEST(ExitCodeList, ParsesSignedNumbersAndSetsAsideTheRest)
{
    struct Case
    {
        const char* text;
        std::vector<std::int32_t> codes;
        std::vector<std::string> rejected;
    } cases[] = {
        {"0|3010", {0, 3010}, {}},
        {"||1641| |", {1641}, {}},
        {" -1 |+7|-2147483648", {-1, 7, INT32_MIN}, {}},
        // atoi would read these as 0 and turn garbage into a success code.
        {"abc|12x|2147483648|+-3|-", {}, {"abc", "12x", "2147483648", "+-3", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VnExitCodeList list = VnParseExitCodeList(c.text);
        EXPECT_THAT(list.codes, ElementsAreArray(c.codes));
        EXPECT_THAT(list.rejected, ElementsAreArray(c.rejected));
    }
}

// The value the list holds for a program.
std::string RecordedValue(const std::string& list, const std::string& program)
{
    char value[512] = {};
    GetPrivateProfileStringA("{TEST-APP}", program.c_str(), "", value, sizeof(value), list.c_str());
    return value;
}

// The path is widened character by character, which suits the ASCII paths the tests use.
std::string FingerprintOf(const std::string& path)
{
    CHeldFile held;
    EXPECT_EQ(held.Open(std::wstring(path.begin(), path.end())), 0u);
    return HeldFileFingerprint(held);
}

class ExeCommand : public ScriptTest
{
protected:
    // One "exe" line for the probe: its arguments, then fields 2 to 7 as given.
    ScriptObject& OpenRun(const std::string& arguments, const std::string& rest,
                          DWORD installType = VN_INSTALL)
    {
        // The probe is staged afresh on every call. As the tests use them, field 2 is the wait, 3
        // runs silent, 4 defers to the restart, 5 lists success codes, 6 reboot codes and 7
        // critical codes.
        m_probe = Stage("cmdprobe.exe", "cmdprobe.exe");
        return Open("[Run]\r\n\"" + m_probe + "\" = \"" + arguments + "\"" + rest + "\r\n", installType);
    }
    std::string Output() const { return ReadText(Path("cmdprobe.out")); }
    std::string CleanupText() const { return ReadText(Path("cleanup.ini")); }

    std::string m_probe;
};

// Success 0|3010, reboot 1641, critical 7; anything else fails the section.
TEST_F(ExeCommand, ExitCodesMapOntoLineAndScriptResults)
{
    struct Case
    {
        int exitCode;
        DWORD line;
        DWORD script;
    } cases[] = {
        {3010, 0, VNINF_SUCCESS},
        {0, 0, VNINF_SUCCESS},
        {1641, 0, VNINF_REBOOT_REQUIRED},
        {7, 0, VNINF_CRITICAL_FAILURE},
        {5, ERROR_INVALID_PARAMETER, VNINF_FAILURE},
        {-1, ERROR_INVALID_PARAMETER, VNINF_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitCode);
        // Only field 5 "0|3010", field 6 "1641" and field 7 "7" are given. The probe exits with
        // its first argument, so -1 and 5 fall outside every list.
        ScriptObject& inf = OpenRun(std::to_string(c.exitCode), ",,,,\"0|3010\",\"1641\",\"7\"");
        EXPECT_EQ(inf._ProcessEXE("Run", VN_INSTALL), c.line);
        EXPECT_EQ(inf.GetResult(), c.script);
    }
}

TEST_F(ExeCommand, FailingExitCodeStopsTheSectionAndNamesTheLine)
{
    std::string probe = Stage("cmdprobe.exe", "cmdprobe.exe");
    // The first line exits 5 with a success list of only "0", so the second line must never run;
    // counting "cmdline=" in the output proves one run.
    ScriptObject& inf =
        Open("[Run]\r\n\"" + probe + "\" = \"5\",,,,\"0\"\r\n\"" + probe + "\" = \"0\",,,,\"0\"\r\n");
    EXPECT_EQ(inf._ProcessEXE("Run", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    size_t runs = 0;
    for (size_t at = Output().find("cmdline="); at != std::string::npos;
         at = Output().find("cmdline=", at + 1))
        ++runs;
    EXPECT_EQ(runs, 1u);
    EXPECT_EQ(inf.GetFailedSection(), "Run");
}

TEST_F(ExeCommand, QuotedCommandLineRunsInTheExecutablesFolder)
{
    // The extra arguments follow the quoted path with one space. The probe reports its working
    // folder, which must be the one holding the executable.
    ScriptObject& inf = OpenRun("0 extra", "");
    ASSERT_EQ(inf._ProcessEXE("Run", VN_INSTALL), 0u);
    std::string out = Output();
    EXPECT_NE(out.find("cmdline=\"" + m_probe + "\" 0 extra\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cwd=" + m_root + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("flags=0\n"), std::string::npos) << out;
}

// Real Windows also shows the window hidden; Wine passes the start-up fields through unchanged.
TEST_F(ExeCommand, RunSilentStartsHidden)
{
    // Field 3 set to "1" is the silent flag, which the probe reports as flags and show.
    ScriptObject& inf = OpenRun("0", ",,\"1\"");
    ASSERT_EQ(inf._ProcessEXE("Run", VN_INSTALL), 0u);
    std::string out = Output();
    EXPECT_NE(out.find("flags=1\nshow=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("desktop=winsta0\\default"), std::string::npos) << out;
}

TEST_F(ExeCommand, ExitCodeCheckingForcesTheWait)
{
    // The wait field says 0, but field 5 lists success codes; the engine must wait for the exit
    // code, so the output already exists on return.
    ScriptObject& inf = OpenRun("0 700", ",\"0\",,,\"0\"");
    ASSERT_EQ(inf._ProcessEXE("Run", VN_INSTALL), 0u);
    EXPECT_TRUE(FileThere(Path("cmdprobe.out")));
}

TEST_F(ExeCommand, WaitZeroWithoutCodesReturnsAtOnce)
{
    // With no codes to check nothing waits, so the output is absent on return and appears later;
    // the poll allows up to 100 × 100 ms.
    ScriptObject& inf = OpenRun("0 3000", ",\"0\"");
    ASSERT_EQ(inf._ProcessEXE("Run", VN_INSTALL), 0u);
    EXPECT_FALSE(FileThere(Path("cmdprobe.out")));
    for (int i = 0; i < 100 && !FileThere(Path("cmdprobe.out")); ++i)
        Sleep(100);
    EXPECT_TRUE(FileThere(Path("cmdprobe.out")));
}

TEST_F(ExeCommand, RunOnRestartRecordsTheProgramInsteadOfRunningIt)
{
    // Field 4 "1" defers the program; the 300 ms sleep gives a wrongly started probe time to write
    // its output before absence is checked.
    ScriptObject& inf = OpenRun("/quiet /x", ",,,\"1\",\"0\"");
    ASSERT_EQ(inf._ProcessEXE("Run", VN_UNINSTALL), 0u);
    Sleep(300);
    EXPECT_FALSE(FileThere(Path("cmdprobe.out")));
    // An unsigned program (checks are off here) is recorded with its hash and no signer.
    const std::string value = RecordedValue(Path("cleanup.ini"), m_probe);
    EXPECT_EQ(value, "2:" + FingerprintOf(m_probe) + ",/quiet /x");
    // ":," right after "2:" and a 64-character hash shows the signer part is empty.
    EXPECT_EQ(value.find(":,"), 2u + 64u);
}

TEST_F(ExeCommand, MissingProgramIsSkippedAndNothingIsRecorded)
{
    // A missing program is skipped with 0, even though field 4 asks for the restart, and leaves no
    // entry.
    ScriptObject& inf = Open("[Run]\r\n\"" + Path("absent.exe") + "\" = \"0\",,,\"1\"\r\n");
    EXPECT_EQ(inf._ProcessEXE("Run", VN_INSTALL), 0u);
    EXPECT_EQ(CleanupText().find("absent.exe"), std::string::npos);
}

TEST_F(ExeCommand, BadParametersGive87)
{
    // An empty argument field, an empty section name and install type 0 are each rejected with 87
    // before anything starts.
    ScriptObject& inf = OpenRun("", "");
    EXPECT_EQ(inf._ProcessEXE("Run", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf._ProcessEXE("", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf._ProcessEXE("Run", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(FileThere(Path("cmdprobe.out")));
}

TEST_F(ExeCommand, OverlongCommandLineIsRefusedNotTruncated)
{
    ScriptObject& inf = OpenRun("0", "");
    DWORD exitCode = 0;
    // The command line is the path plus 1102 characters; the call must refuse it, and the missing
    // output shows no shortened line ran.
    EXPECT_EQ(inf._CreateProcessAndWait(m_probe.c_str(), ("0 " + std::string(1100, 'a')).c_str(), TRUE,
                                        &exitCode, FALSE),
              static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(FileThere(Path("cmdprobe.out")));
}

TEST_F(ExeCommand, MainSectionDispatchesExeAndDll)
{
    std::string probe = Stage("cmdprobe.exe", "cmdprobe.exe");
    std::string dll = Stage("customfn.dll", "customfn.dll");
    // Main-section values name the command kind for each section, so WalkMain runs the program and
    // calls the DLL, whose ReturnRestart raises the result.
    ScriptObject& inf = Open("[Install]\r\nRun=exe\r\nCall=dll\r\n[Run]\r\n\"" + probe +
                             "\" = \"0\"\r\n[Call]\r\n\"" + dll + "\" = ReturnRestart\r\n");
    EXPECT_EQ(inf.WalkMain("Install", VN_INSTALL), 0u);
    EXPECT_TRUE(FileThere(Path("cmdprobe.out")));
    EXPECT_EQ(inf.GetResult(), static_cast<DWORD>(VNINF_REBOOT_REQUIRED));
}

class DllCommand : public ScriptTest
{
protected:
    ScriptObject& OpenCall(const std::string& dll, const std::string& function,
                           DWORD installType = VN_INSTALL)
    {
        // A dll line is the quoted DLL path, then the export to call.
        return Open("[Call]\r\n\"" + dll + "\" = " + function + "\r\n", installType);
    }
    std::string Output() const { return ReadText(Path("customfn.out")); }
};

TEST_F(DllCommand, ReturnValueRaisesTheScriptResult)
{
    std::string dll = Stage("customfn.dll", "customfn.dll");
    struct Case
    {
        const char* function;
        DWORD result;
    } cases[] = {{"ReturnZero", VNINF_SUCCESS},
                 {"ReturnRestart", VNINF_REBOOT_REQUIRED},
                 {"ReturnFailure", VNINF_FAILURE},
                 {"ReturnUnranked", VNINF_SUCCESS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ScriptObject& inf = OpenCall(dll, c.function);
        EXPECT_EQ(inf._ProcessDLL("Call", VN_INSTALL), 0u);
        EXPECT_EQ(inf.GetResult(), c.result);
    }
}

TEST_F(DllCommand, LoadedFromItsOwnFolderAndCalledWithThreeNullsAndTheInstallType)
{
    // The report shows the DLL loaded with its own folder as working folder and called with three
    // zeros and install type 2. The process's working folder must be back as before and the module
    // unloaded.
    std::string dll = Stage("customfn.dll", "customfn.dll");
    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, before);
    ScriptObject& inf = OpenCall(dll, "ReturnZero", VN_UNINSTALL);
    ASSERT_EQ(inf._ProcessDLL("Call", VN_UNINSTALL), 0u);
    EXPECT_EQ(Output(), "loaded cwd=" + m_root + "\nReturnZero 0 0 0 2\n");
    char after[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(after, before);
    EXPECT_EQ(GetModuleHandleA(dll.c_str()), nullptr) << "freed after the call";
}

TEST_F(DllCommand, LoadAndLookupErrorsFailTheLine)
{
    std::string dll = Stage("customfn.dll", "customfn.dll");
    // A missing export, a missing DLL and an empty function field each fail with their own code.
    EXPECT_EQ(OpenCall(dll, "NoSuchFunction")._ProcessDLL("Call", VN_INSTALL),
              static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(OpenCall(Path("absent.dll"), "ReturnZero")._ProcessDLL("Call", VN_INSTALL),
              static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(Open("[Call]\r\n\"" + dll + "\" =\r\n")._ProcessDLL("Call", VN_INSTALL),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A product folder standard users can write, as under ProgramData: a program or custom DLL there
// would load what they put beside it. A run with a private working folder uses a copy made there,
// whose neighbours are the engine's; a program for the restart, and a script run in place, refuse it.
TEST_F(DllCommand, ModulesWhereUsersCanWriteAreUsedFromACopyOrRefused)
{
    // The binaries are staged before the folder is made writable for users.
    CreateDirectoryA(Path("kit").c_str(), nullptr);
    const std::string probe = Stage("cmdprobe.exe", "kit\\cmdprobe.exe");
    const std::string dll = Stage("customfn.dll", "kit\\customfn.dll");
    VnTest::CUserWritableFolder writable(Path("kit"));
    const struct
    {
        const char* name;
        bool program;
        std::string line;
        BOOL copyToTemp;
        DWORD result;
        const char* output;
    } cases[] = {
        {"program", true, "\"" + probe + "\" = \"0\"", TRUE, 0, "cmdprobe.out"},
        {"custom DLL", false, "\"" + dll + "\" = ReturnZero", TRUE, 0, "customfn.out"},
        {"program for the restart", true, "\"" + probe + "\" = \"0\",,,\"1\"", TRUE, ERROR_ACCESS_DENIED,
         nullptr},
        {"program, script run in place", true, "\"" + probe + "\" = \"0\"", FALSE, ERROR_ACCESS_DENIED,
         nullptr},
        {"custom DLL, script run in place", false, "\"" + dll + "\" = ReturnZero", FALSE, ERROR_ACCESS_DENIED,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth argument of Open chooses a private working folder with a copy of the module;
        // FALSE runs the script in place.
        ScriptObject& inf = Open("[Run]\r\n" + c.line + "\r\n", VN_INSTALL, "{TEST-APP}", c.copyToTemp);
        EXPECT_EQ(c.program ? inf._ProcessEXE("Run", VN_INSTALL) : inf._ProcessDLL("Run", VN_INSTALL),
                  c.result);
        // Output never appears beside the originals, which proves nothing ran from the writable
        // folder itself.
        EXPECT_FALSE(FileThere(Path("kit\\cmdprobe.out")));
        EXPECT_FALSE(FileThere(Path("kit\\customfn.out")));
        if (c.output) {
            EXPECT_NE(BesideTheCopy(inf, c.output), "") << "it ran from its copy";
        }
        // No case, refused or not, may leave the probe recorded for the restart.
        EXPECT_EQ(RecordedValue(Path("cleanup.ini"), probe), "");
    }
}

class SignatureGate : public DllCommand
{
protected:
    // Base setup first, then trusted test roots, then checks on, so every test here starts with
    // the gate active.
    void SetUp() override
    {
        DllCommand::SetUp();
        InstallTestRoots();
        VnModule().VerifySignatures = TRUE;
    }
};

// Unsigned, tampered after signing, signed by an organisation not on the list, signed by an expired
// certificate, chained to a root that is not accepted: refused with 5 and never loaded.
TEST_F(SignatureGate, DllsThatAreNotTrustedAreNeverLoaded)
{
    const char* refused[] = {"customfn.dll", "exe\\customfn_tampered.dll", "exe\\customfn_other.dll",
                             "exe\\customfn_expired.dll", "exe\\customfn_root2.dll"};
    for (const char* fixture : refused) {
        SCOPED_TRACE(fixture);
        std::string dll = Stage(fixture, "customfn.dll");
        // The old output is deleted so a load in this iteration would show.
        DeleteFileA(Path("customfn.out").c_str());
        ScriptObject& inf = OpenCall(dll, "ReturnRestart");
        EXPECT_EQ(inf._ProcessDLL("Call", VN_INSTALL), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(FileThere(Path("customfn.out")));
        // The result stays at success because ReturnRestart never ran.
        EXPECT_EQ(inf.GetResult(), static_cast<DWORD>(VNINF_SUCCESS));
    }
}

TEST_F(SignatureGate, SignedDllIsCalled)
{
    std::string dll = Stage("exe\\customfn.dll", "customfn.dll");
    ScriptObject& inf = OpenCall(dll, "ReturnRestart");
    EXPECT_EQ(inf._ProcessDLL("Call", VN_INSTALL), 0u);
    EXPECT_EQ(inf.GetResult(), static_cast<DWORD>(VNINF_REBOOT_REQUIRED));
}

TEST_F(SignatureGate, ExecutablesAreCheckedBeforeTheyRunOrAreRecorded)
{
    // An unsigned probe is refused both for running now and for recording for the restart.
    std::string probe = Stage("cmdprobe.exe", "cmdprobe.exe");
    ScriptObject& inf =
        Open("[Run]\r\n\"" + probe + "\" = \"0\"\r\n[Later]\r\n\"" + probe + "\" = \"0\",,,\"1\"\r\n");
    EXPECT_EQ(inf._ProcessEXE("Run", VN_INSTALL), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(inf._ProcessEXE("Later", VN_INSTALL), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(FileThere(Path("cmdprobe.out")));
    EXPECT_EQ(ReadText(Path("cleanup.ini")).find("cmdprobe"), std::string::npos);

    // Swapping a signed file in at the same path lets the same script object run it, so a refusal
    // is not remembered between calls.
    Stage("exe\\cmdprobe.exe", "cmdprobe.exe");
    EXPECT_EQ(inf._ProcessEXE("Run", VN_INSTALL), 0u);
    EXPECT_TRUE(FileThere(Path("cmdprobe.out")));
}

// A program in a folder users can write runs from a copy: the libraries shipped beside it go with the
// copy, each checked as the program is, so that it finds them there and never searches on for them
// (PATH). One that does not pass stays behind, and the program then finds none.
TEST_F(SignatureGate, LibrariesBesideAProgramGoWithItsCopy)
{
    // The program's argument is the output path, where it writes the path of the library it
    // loaded.
    CreateDirectoryA(Path("kit").c_str(), nullptr);
    const std::string output = Path("loaded.txt");
    const struct
    {
        const char* name;
        BOOL checks;
        const char* program;
        const char* library;
        bool loaded;
    } cases[] = {
        {"checks off", FALSE, "libuser.exe", "libprobe.dll", true},
        {"signed", TRUE, "exe\\libuser.exe", "exe\\libprobe.dll", true},
        {"unsigned library", TRUE, "exe\\libuser.exe", "libprobe.dll", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VnModule().VerifySignatures = c.checks;
        const std::string program = Stage(c.program, "kit\\libuser.exe");
        Stage(c.library, "kit\\libprobe.dll");
        DeleteFileA(output.c_str());
        VnTest::CUserWritableFolder writable(Path("kit"));
        ScriptObject& inf =
            Open("[Run]\r\n\"" + program + "\" = \"" + output + "\"\r\n", VN_INSTALL, "{TEST-APP}", TRUE);
        EXPECT_EQ(inf._ProcessEXE("Run", VN_INSTALL), 0u);
        // The unsigned library stays behind, so the copied program still exits 0 but loads no
        // library and writes nothing.
        if (!c.loaded) {
            EXPECT_FALSE(FileThere(output)) << ReadText(output);
            continue;
        }
        const std::string loaded = ReadText(output);
        const std::string copyFolder = inf.GetWorkingFolder() + "\\vnmodule";
        // Only the first characters are compared, case-insensitively, so the loaded path must
        // begin with the copy folder.
        EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, loaded.c_str(),
                                 static_cast<int>(std::min(loaded.size(), copyFolder.size())),
                                 copyFolder.c_str(), static_cast<int>(copyFolder.size())),
                  CSTR_EQUAL)
            << loaded;
        EXPECT_EQ(VnPath::FileName(loaded), "libprobe.dll") << loaded;
    }
}

// From the check until the program has started or the DLL is loaded the file is held (share mode
// FILE_SHARE_READ): it can be neither written, nor renamed, nor deleted, and the check reads the very
// file the line names. Only Windows also refuses to rename a folder above the held file.
TEST_F(SignatureGate, TheCheckedFileIsHeldUntilItRunsOrLoads)
{
    // RacingCheck replaces the module check and records each check in the state LastRace returns.
    // Only EXPECTs follow, so the previous check is always restored at the end.
    ScriptModuleCheck previous = SetScriptModuleCheck(VnTest::RacingCheck);
    std::string probe = Stage("cmdprobe.exe", "cmdprobe.exe");
    std::string dll = Stage("customfn.dll", "customfn.dll");
    const struct
    {
        const char* name;
        std::string script;
        const char* command;
        std::string checked;
        std::string output;
    } cases[] = {
        {"exe", "[Run]\r\n\"" + probe + "\" = \"0\"\r\n", "exe", probe, Path("cmdprobe.out")},
        {"dll", "[Run]\r\n\"" + dll + "\" = ReturnZero\r\n", "dll", dll, Path("customfn.out")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VnTest::ForgetRace();
        ScriptObject& inf = Open(c.script);
        EXPECT_EQ(std::string(c.command) == "exe" ? inf._ProcessEXE("Run", VN_INSTALL)
                                                  : inf._ProcessDLL("Run", VN_INSTALL),
                  0u);
        const VnTest::CheckRace& race = VnTest::LastRace();
        EXPECT_EQ(race.checks, 1);
        // The path handed to the check must be the very path the line names.
        EXPECT_EQ(race.told, std::wstring(c.checked.begin(), c.checked.end()));
        VnTest::ExpectTheFileWasHeld(race);
        EXPECT_TRUE(FileThere(c.output)) << "the checked file ran";
    }
    SetScriptModuleCheck(previous);
}

// A program to run after the restart is checked now and goes into the list by its full path; the
// cleanup run checks it again then.
TEST_F(SignatureGate, AProgramForTheRestartIsRecordedByItsFullPath)
{
    Stage("exe\\cmdprobe.exe", "cmdprobe.exe");
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    // The line names the program without a folder, so the working folder is set to the root for it
    // to resolve, then restored at once.
    SetCurrentDirectoryA(m_root.c_str());
    ScriptObject& inf = Open("[Later]\r\ncmdprobe.exe = \"0\",,,\"1\"\r\n");
    EXPECT_EQ(inf._ProcessEXE("Later", VN_INSTALL), 0u);
    SetCurrentDirectoryA(previous);
    // Commit writes the cleanup list to disk before it is read.
    m_cleanup->Commit();
    // What was checked goes with it, for the cleanup run to compare: the hash and the signer.
    const std::string fingerprint = FingerprintOf(Path("cmdprobe.exe"));
    EXPECT_EQ(RecordedValue(Path("cleanup.ini"), Path("cmdprobe.exe")), "2:" + fingerprint + ",0");
    // 64 hash characters, the ':' separator, then 40 signer characters.
    EXPECT_EQ(fingerprint.size(), 64u + 1u + 40u) << fingerprint;
    // No entry may be keyed by the bare name given in the line.
    EXPECT_EQ(ReadText(Path("cleanup.ini")).find("\ncmdprobe.exe="), std::string::npos);
}

TEST_F(SignatureGate, SkippedInFactoryPreparationAndWhenChecksAreOff)
{
    std::string dll = Stage("customfn.dll", "customfn.dll");
    // Factory preparation skips the check even with checks on, and with checks off the unsigned
    // DLL loads too.
    VnModule().RunMode = RUNMODE_FACTORY_PREP;
    EXPECT_EQ(OpenCall(dll, "ReturnZero")._ProcessDLL("Call", VN_INSTALL), 0u);
    VnModule().RunMode = RUNMODE_INSTALL;
    VnModule().VerifySignatures = FALSE;
    EXPECT_EQ(OpenCall(dll, "ReturnZero")._ProcessDLL("Call", VN_INSTALL), 0u);
    // Install type 1 is VN_INSTALL; two identical reports show both calls ran.
    std::string once = "loaded cwd=" + m_root + "\nReturnZero 0 0 0 1\n";
    EXPECT_EQ(Output(), once + once);
}

} // namespace
