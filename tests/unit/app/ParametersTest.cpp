/*
 * Drives ParseArguments with argument lists shaped like a command line and checks what lands in
 * VnArguments and CVnInstModule: the run mode, the script path, the flags, the folder values and
 * the refusal text for bad values. Parse puts a program name in front, so each test lists only the
 * parameters. Some parameters change process-wide state, namely the log switch, the current folder
 * and an environment variable. The tests that change this state put it back afterwards. The last
 * test checks the multibyte-aware search and compare helpers.
 */
#include "app/Parameters.h"
#include "app/VnInstModule.h"
#include "log/LogSettings.h"
#include "platform/Handles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds both outputs of one parse: the arguments ParseArguments returns and the module it fills
// in.
struct Parsed
{
    VnArguments arguments;
    CVnInstModule module;
};

// prefix followed by count copies of c.
std::string Repeat(const char* prefix, size_t count, char c)
{
    return std::string(prefix).append(count, c);
}

void Parse(Parsed& parsed, std::vector<std::string> args)
{
    // Index zero stands for the program name, so the parameters begin at argv[1].
    args.insert(args.begin(), "vninst.exe");
    // The pointers point into args, which lives until this function returns, so argv stays valid
    // for the whole parse.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    parsed.arguments = ParseArguments(parsed.module, static_cast<int>(argv.size()), argv.data());
}

struct RunModeCase
{
    std::vector<std::string> args;
    DWORD runMode;
};

class RunModeTest : public ::testing::TestWithParam<RunModeCase>
{
};

TEST_P(RunModeTest, StoresTheLastModeGiven)
{
    Parsed parsed;
    Parse(parsed, GetParam().args);
    EXPECT_EQ(parsed.arguments.refusal, "");
    EXPECT_EQ(parsed.module.RunMode, GetParam().runMode);
}

// Names match without regard to case after one '/' or '-', and a value after '=' is ignored.
// "--install" leaves RunMode at 0. When several modes are given, the last one wins: "/uninstall",
// "/FactoryInstall", "/install" ends at 1, and a FactoryPrep followed by "/uninstall" ends at 2.
INSTANTIATE_TEST_SUITE_P(Modes, RunModeTest,
                         ::testing::Values(RunModeCase{{"/INSTALL"}, 1}, RunModeCase{{"-install"}, 1},
                                           RunModeCase{{"/install=yes"}, 1}, RunModeCase{{"/:=install"}, 1},
                                           RunModeCase{{"--install"}, 0}, RunModeCase{{"/uninstall"}, 2},
                                           RunModeCase{{"/cleanup"}, 4}, RunModeCase{{"/FactoryInstall"}, 9},
                                           RunModeCase{{"/install", "/uninstall"}, 2},
                                           RunModeCase{{"/uninstall", "/FactoryInstall", "/install"}, 1},
                                           RunModeCase{{"/FactoryPrep:x64:windows7:LI", "/uninstall"}, 2}));

// The empty argument is skipped. "C:\\kits\\my-setup.inf" contains a '-' and names no existing
// file, so it counts as a parameter. That makes "C:\\kit\\setup.inf" the last plain argument, and
// it wins over "first.inf".
TEST(Parameters, ScriptPathIsTheLastArgumentWithoutDashOrSlash)
{
    Parsed parsed;
    Parse(parsed, {"first.inf", "", "/install", "C:\\kit\\setup.inf", "C:\\kits\\my-setup.inf"});
    EXPECT_EQ(parsed.arguments.scriptPath, "C:\\kit\\setup.inf");
    EXPECT_EQ(parsed.module.RunMode, 1u);
}

// Only an argument naming a file changes sides: a folder, a missing file and an argument that begins
// as a parameter does stay parameters.
TEST(Parameters, AnArgumentNamingAFileIsTheScriptWhereverItsDashStands)
{
    // The folder and file names contain '-', so they would be read as parameters if the file check
    // did not find the file.
    const std::string profile = VnTest::TestFolderPath("jean-luc", false);
    const std::string folder = profile + "\\Vendor-Name";
    ASSERT_TRUE(VnTest::RecreateFolder(profile));
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string script = folder + "\\set-up.inf";
    CHandle file(CreateFileA(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    // The handle is released before parsing, because only the file's existence is needed.
    file.Reset();
    struct Case
    {
        std::vector<std::string> args;
        std::string scriptPath;
        DWORD runMode;
    } cases[] = {
        {{"/install", script}, script, 1},
        {{script, "-uninstall"}, script, 2},
        {{"/install", folder}, "", 1},
        {{"/install", folder + "\\missing-setup.inf"}, "", 1},
    };
    for (const Case& c : cases) {
        // The last argument labels any failure with the case it came from.
        SCOPED_TRACE(c.args.back());
        Parsed parsed;
        Parse(parsed, c.args);
        EXPECT_EQ(parsed.arguments.scriptPath, c.scriptPath);
        EXPECT_EQ(parsed.module.RunMode, c.runMode);
    }
}

TEST(Parameters, FlagsAndValues)
{
    Parsed parsed;
    Parse(parsed, {"/DoNotDeleteSetupFiles", "/NoProductRefCountIncrement", "/LowPriority", "/NoMessageLoop",
                   "/install_myself", "/RestartWindows", "/longpath", "/NOSELFCOPYINSTALLER",
                   "/CABOutput:D:\\cabs=x"});
    const CVnInstModule& m = parsed.module;
    EXPECT_FALSE(m.DeleteSetupFiles);
    EXPECT_FALSE(m.ProductRefCountIncrement);
    EXPECT_TRUE(m.LowPriority);
    EXPECT_TRUE(m.NoMessageLoop);
    EXPECT_TRUE(m.InstallMyself);
    EXPECT_TRUE(m.RestartRequested);
    EXPECT_TRUE(m.LongPath);
    EXPECT_FALSE(m.SelfCopyInstaller);
    // Only the first ':' separates the name from the value, so the '=' after it stays part of the
    // folder.
    EXPECT_EQ(m.CabOutputDir, "D:\\cabs=x");
    // No delay parameter is given, so RestartDelayMs keeps 2000.
    EXPECT_EQ(m.RestartDelayMs, 2000u);
}

TEST(Parameters, NamesThatTakeNoValueIgnoreAValue)
{
    Parsed parsed;
    // A value attached to a flag that takes none leaves that flag as it was and causes no refusal:
    // LongPath stays off and SelfCopyInstaller stays on.
    Parse(parsed, {"/longpath=1", "/NoSelfCopyInstaller:yes"});
    EXPECT_EQ(parsed.arguments.refusal, "");
    EXPECT_FALSE(parsed.module.LongPath);
    EXPECT_TRUE(parsed.module.SelfCopyInstaller);
}

TEST(Parameters, FactoryPrepStoresCanonicalNames)
{
    Parsed parsed;
    Parse(parsed, {"/FactoryPrep:X64:windows7:li"});
    EXPECT_EQ(parsed.arguments.refusal, "");
    // "X64" is stored as "x64" and "windows7" as "Windows7", the spellings that the refusal text
    // lists. "li" sets LanguageIndependent.
    EXPECT_EQ(parsed.module.FactoryArch, "x64");
    EXPECT_EQ(parsed.module.FactoryOs, "Windows7");
    EXPECT_TRUE(parsed.module.LanguageIndependent);
    EXPECT_EQ(parsed.module.RunMode, 17u);
    EXPECT_FALSE(parsed.module.ProductRefCountIncrement);
}

TEST(Parameters, FactoryPrepLocalePutsTheEnvironmentVariable)
{
    Parsed parsed;
    Parse(parsed, {"/FactoryPrep=x86:vista:1033"});
    EXPECT_EQ(parsed.arguments.refusal, "");
    // "vista" given in lower case is stored as "VISTA", and '=' works as the separator just as ':'
    // does.
    EXPECT_EQ(parsed.module.FactoryOs, "VISTA");
    EXPECT_EQ(parsed.module.LocaleId, "1033");
    EXPECT_FALSE(parsed.module.LanguageIndependent);
    // The parser puts the locale into the process environment, and the test reads it back from
    // there.
    char value[16] = {};
    ASSERT_GT(GetEnvironmentVariableA("VarnexLocaleId", value, sizeof(value)), 0u);
    EXPECT_STREQ(value, "1033");
}

struct RefusalCase
{
    std::string parameter;
    std::string refusal; // what standard error is told
};

class RefusedTest : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(RefusedTest, NamesTheParameterAndWhy)
{
    Parsed parsed;
    // The bad parameter comes before a valid mode and script, so a later valid argument does not
    // hide the refusal.
    Parse(parsed, {GetParam().parameter, "/install", "setup.inf"});
    EXPECT_EQ(parsed.arguments.refusal, GetParam().refusal);
}

// Each refusal names the parameter and then what is wrong. A FactoryPrep value is checked part by
// part: architecture, then system, then a locale that must be LI or a non-zero decimal. A folder
// too long to make a path under 260 characters is quoted by its first 80 characters followed by
// "...".
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedTest,
    ::testing::Values(
        RefusalCase{"/FactoryPrep:arm:XP:1033",
                    "Invalid_Parameter:FactoryPrep: the architecture \"arm\" is neither x86 nor x64"},
        RefusalCase{
            "/FactoryPrep:x86:XP:0",
            "Invalid_Parameter:FactoryPrep: the locale \"0\" is neither LI nor a non-zero decimal number"},
        RefusalCase{"/FactoryPrep:x86:XP",
                    "Invalid_Parameter:FactoryPrep: \"x86:XP\" is not <x86|x64>:<system>:<locale|LI>"},
        RefusalCase{
            "/FactoryPrep:x86:Windows11:LI",
            "Invalid_Parameter:FactoryPrep: the system \"Windows11\" is none of 2K, XP, VISTA, Windows7, "
            "Windows8, Windows8_1, Windows10"},
        RefusalCase{
            "/FactoryPrep:x86:XP:",
            "Invalid_Parameter:FactoryPrep: the locale \"\" is neither LI nor a non-zero decimal number"},
        RefusalCase{"/FactoryPrep",
                    "Invalid_Parameter:FactoryPrep: \"\" is not <x86|x64>:<system>:<locale|LI>"},
        RefusalCase{"/PrepDir=", "Invalid_Parameter:PrepDir: the folder is empty"},
        RefusalCase{"/PrepDir", "Invalid_Parameter:PrepDir: the folder is empty"},
        RefusalCase{"/CABOutput:", "Invalid_Parameter:CABOutput: the folder is empty"},
        RefusalCase{Repeat("/PrepDir=", 100000, 'p'),
                    "Invalid_Parameter:PrepDir: the folder \"" + std::string(80, 'p') +
                        "...\" does not make a full path of fewer than 260 characters"}));

TEST(Parameters, TheFirstRefusalCountsAndTheRestIsStillRead)
{
    Parsed parsed;
    // Only the CABOutput refusal is reported, yet "/nolog" two arguments later still takes effect.
    Parse(parsed, {"/CABOutput=", "/FactoryPrep:arm:XP:LI", "/nolog", "/uninstall"});
    EXPECT_EQ(parsed.arguments.refusal, "Invalid_Parameter:CABOutput: the folder is empty");
    EXPECT_FALSE(VnLogSettings::LoggingEnabled()) << "nolog after a refused value still keeps the log shut";
    // Logging is process-wide, so it is turned back on for the tests that follow.
    VnLogSettings::SetLoggingEnabled(true);
}

TEST(Parameters, PrepDirIsMadeAbsolute)
{
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    Parsed parsed;
    Parse(parsed, {"/PrepDir:prep"});
    // A relative PrepDir is joined to the current folder: "prep" run from C:\work becomes
    // C:\work\prep.
    EXPECT_EQ(parsed.module.PrepDir, std::string(current) + "\\prep");
}

TEST(Parameters, WorkingDirTakesTheTextAfterTheLastEquals)
{
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    Parsed parsed;
    // The first parameter sets the folder to the text after its last '=', which is the temp
    // folder. The second names a folder that does not exist and leaves the current folder
    // unchanged without a refusal.
    Parse(parsed, {std::string("/WorkingDir:x=").append(temp), "/WorkingDir:C:\\does\\not\\exist"});
    char now[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, now);
    // The current folder is read first and then restored, so later tests run in the original
    // folder.
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(parsed.arguments.refusal, "");
    // GetTempPathA ends with a backslash and GetCurrentDirectoryA does not, which is why "\\" is
    // appended here.
    EXPECT_EQ(std::string(now) + "\\", std::string(temp));
}

TEST(Parameters, HostileArgumentsNeverCrash)
{
    Parsed parsed;
    Parse(parsed,
          {Repeat("::::", 5000, '='), Repeat("/", 100000, ':'), Repeat("/", 100000, '='),
           Repeat("", 100000, 's'), Repeat("/WorkingDir", 1000, '='), Repeat("/FactoryPrep:", 100000, ':')});
    EXPECT_EQ(parsed.arguments.scriptPath, std::string(100000, 's'));
}

TEST(Parameters, NologTurnsLoggingOff)
{
    Parsed parsed;
    Parse(parsed, {"/NOLOG"});
    EXPECT_FALSE(VnLogSettings::LoggingEnabled());
    VnLogSettings::SetLoggingEnabled(true);
}

TEST(MultibyteText, FindsOnlySingleByteCharacters)
{
    const char text[] = "ab:cd=ef";
    // text + 2 is the ':' and text + 5 is the '='.
    EXPECT_EQ(FindFirstOfMb(text, ":="), text + 2);
    EXPECT_EQ(FindLastMb(text, '='), text + 5);
    EXPECT_EQ(FindFirstOfMb("abc", "-/"), nullptr);
    EXPECT_TRUE(EqualsNoCaseMb("FactoryPrep", "factoryprep"));
    // The whole name is compared, so "install" does not match "install_myself" as a prefix.
    EXPECT_FALSE(EqualsNoCaseMb("install", "install_myself"));
}

} // namespace
