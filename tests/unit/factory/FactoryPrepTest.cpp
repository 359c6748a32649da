/*
 * Runs factory preparation on scripts written into a test folder. VnCreateInfFile with
 * VN_FACTORY_PREP yields a CInfFileFactoryPrep, and Configure gives it a target and a preparation
 * folder. Run then lays out copied files under an output folder named by AppID, architecture, OS
 * version and locale, while AddReg data goes into the process registry cache instead of the real
 * registry. The tests compare that layout and cache with the scripts, require VNINF_FAILURE for
 * broken scripts, and require that nothing is written outside the output folder. The last test
 * covers the factory install's answer to missing media.
 */
#include "factory/CabinetRegistry.h"
#include "factory/InfFileFactory.h"
#include "factory/InfFileFactoryInstall.h"
#include "factory/InfFileFactoryPrep.h"
#include "factory/RegistryCache.h"
#include "platform/ProcessSettings.h"
#include "support/ScriptFile.h"
#include "support/ScriptFolderTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string ReadText(const std::string& path)
{
    // The narrow path is widened one char at a time, which suits the ASCII paths these tests use.
    return VnTest::ReadFileBytes(std::wstring(path.begin(), path.end()));
}

// A non-empty locale adds a Locales folder to the output path, as the layout test shows with 1033.
const VnFactoryTarget kWin7X64{"x64", "Windows7", false, "1033"};
const VnFactoryTarget kWin10X64Li{"x64", "Windows10", true, ""};
const VnFactoryTarget kXpX86Li{"x86", "XP", true, ""};

class FactoryPrepTest : public VnTest::ScriptFolderTest
{
protected:
    FactoryPrepTest() : ScriptFolderTest("factory-prep", false) {}

    void WriteFile(const std::string& name, const std::string& text = "payload")
    {
        VnTest::WriteTextFile(Path(name), text);
    }
    void WriteScript(const std::string& name, const std::string& body)
    {
        VnTest::WriteTextFile(Path(name), VnTest::WithVersionHeader(body));
    }
    // Prepares setup.inf for the target; the result code of the run.
    DWORD Prepare(const VnFactoryTarget& target, const std::string& script = "setup.inf")
    {
        CVnPtr<CInfFile> inf;
        // The creation options are fixed. If no object comes back, MAXDWORD is returned so the
        // caller's result check fails instead of the test dereferencing null.
        EXPECT_TRUE(VnCreateInfFile(Path(script).c_str(), VN_FACTORY_PREP | VN_INSTALL, nullptr, FALSE,
                                    m_cleanup.Get(), 0, 100, FALSE, 0, nullptr, nullptr, inf.Put()));
        if (!inf)
            return MAXDWORD;
        // The factory preparation flag makes VnCreateInfFile produce a CInfFileFactoryPrep, and
        // this cast relies on that.
        auto* prep = static_cast<CInfFileFactoryPrep*>(inf.Get());
        prep->Configure({target, "", Path("prep")});
        DWORD result = prep->Run(VN_FACTORY_PREP | VN_INSTALL);
        // The output folder is kept even after a failed run, for Output() to build paths.
        m_output = prep->OutputFolder();
        return result;
    }
    std::string Output(const std::string& relative) const { return m_output + "\\" + relative; }
    // The cached value's type and bytes; type 0 when it is missing.
    std::pair<DWORD, std::string> Cached(const char* root, const char* subkey, const char* name)
    {
        DWORD type = 0;
        BYTE data[512] = {};
        DWORD size = sizeof(data);
        if (CRegistryCache::Get()->QueryValue(root, subkey, name, &type, data, &size) != ERROR_SUCCESS)
            return {0, ""};
        // The size includes the terminators stored with REG_SZ and REG_MULTI_SZ data, so the
        // expected strings spell them out.
        return {type, std::string(reinterpret_cast<char*>(data), size)};
    }

    std::string m_output;
};

// Only Install_Windows7_x64 fits the Windows 7 x64 target, so Install_NT and wrong.txt go unused
// there. The Svc and Run sections name a service and an executable that do not exist, and the
// layout test still expects success.
const char* const kProduct = "[installer_config]\r\n"
                             "AppID={PREP-APP}\r\n"
                             "[DirIDs]\r\n"
                             "33001=C:\\Program Files (x86)\\Varnex\\Product\r\n"
                             "33002=D:\\Elsewhere\r\n"
                             "[DestinationDirs]\r\n"
                             "DefaultDestDir=33001\r\n"
                             "AppFiles=33001\r\n"
                             "SysFiles=11\r\n"
                             "[Install_Windows7_x64]\r\n"
                             "Main=setup\r\n"
                             "Svc=createservice\r\n"
                             "Run=exe\r\n"
                             "[Install_NT]\r\n"
                             "Wrong=setup\r\n"
                             "[Main]\r\n"
                             "CopyFiles=AppFiles,SysFiles\r\n"
                             "CopyFiles=@solo.txt\r\n"
                             "CopyFiles=@%16427%\\Shared\\shared.dll\r\n"
                             "AddReg=Values\r\n"
                             "AddService=Ignored\r\n"
                             "[Wrong]\r\n"
                             "CopyFiles=@wrong.txt\r\n"
                             "[AppFiles]\r\n"
                             "app.dll\r\n"
                             "renamed.dll,app.dll\r\n"
                             "[SysFiles]\r\n"
                             "driver.sys\r\n"
                             "[Values]\r\n"
                             "HKLM,Software\\PrepTest,Name,,Product\r\n"
                             "HKLM,Software\\PrepTest,Count,0x00010001,0x20\r\n"
                             "HKLM,Software\\PrepTest,Blob,1,0a,ff,10\r\n"
                             "HKLM,Software\\PrepTest,List,0x10000,b,a\r\n"
                             "HKLM,Software\\PrepTest,List,0x10008,a,c\r\n"
                             "HKLM,Software\\PrepTest,Name,0x2,Clobbered\r\n"
                             "HKLM,Software\\PrepTest,Missing,0x20,Never\r\n"
                             "HKLM,Software\\PrepTest\\Empty,,0x10\r\n"
                             "HKLM,Software\\PrepTest,Name,0x4\r\n"
                             "[Svc]\r\n"
                             "NoSuchService=C:\\nothing\\svc.exe\r\n"
                             "[Run]\r\n"
                             "C:\\nothing\\setup.exe=\"/now\"\r\n";

// The preparation's own handlers, as its dispatch asks for them.
class PrepHandlers : public CInfFileFactoryPrep
{
public:
    using CInfFileFactoryPrep::_OwnHandler;
};

TEST(FactoryPrepRows, ThePreparationHasItsOwnHandlerForExactlyTheRowsThatNameOne)
{
    CVnPtr<PrepHandlers> prep(new PrepHandlers());
    // A row's factory-preparation policy must be OwnHandler exactly when _OwnHandler returns a
    // handler for its command, so the command table and the class's dispatch agree both ways.
    for (const VnCommandInfo& row : VnCommands()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.modes.factoryPreparation == VnModePolicy::OwnHandler,
                  prep->_OwnHandler(row.command) != nullptr);
    }
}

TEST_F(FactoryPrepTest, LaysOutFilesAndRegistryDataForTheTarget)
{
    WriteScript("setup.inf", kProduct);
    for (const char* name : {"app.dll", "driver.sys", "solo.txt", "shared.dll", "wrong.txt"})
        WriteFile(name, name);

    // Under the Windows 7 x64 target, the Program Files (x86) path of 33001 lands under P6 and ID
    // 11 under SR\system32. renamed.dll holds app.dll's bytes, and the %16427% copy lands under
    // C6.
    EXPECT_EQ(static_cast<DWORD>(VNINF_SUCCESS), Prepare(kWin7X64));
    EXPECT_EQ(Path("prep") + "\\{PREP-APP}\\x64\\OS_Major_6\\OS_Minor_1\\Locales\\1033", m_output);
    EXPECT_EQ("app.dll", ReadText(Output("P6\\Varnex\\Product\\app.dll")));
    EXPECT_EQ("app.dll", ReadText(Output("P6\\Varnex\\Product\\renamed.dll")));
    EXPECT_TRUE(VnTest::Exists(Output("SR\\system32\\driver.sys")));
    EXPECT_TRUE(VnTest::Exists(Output("P6\\Varnex\\Product\\solo.txt")));
    EXPECT_TRUE(VnTest::Exists(Output("C6\\Shared\\shared.dll")));
    EXPECT_FALSE(VnTest::Exists(Output("P6\\Varnex\\Product\\wrong.txt")));

    // Count's 0x20 is stored as the four little-endian bytes of a DWORD.
    EXPECT_EQ(std::make_pair(static_cast<DWORD>(REG_SZ), std::string("Product\0", 8)),
              Cached("HKLM", "Software\\PrepTest", "Name"));
    EXPECT_EQ(std::make_pair(static_cast<DWORD>(REG_DWORD), std::string("\x20\0\0\0", 4)),
              Cached("HKLM", "Software\\PrepTest", "Count"));
    EXPECT_EQ(std::make_pair(static_cast<DWORD>(REG_BINARY), std::string("\x0a\xff\x10", 3)),
              Cached("HKLM", "Software\\PrepTest", "Blob"));
    EXPECT_EQ(std::make_pair(static_cast<DWORD>(REG_MULTI_SZ), std::string("a\0b\0c\0\0", 7)),
              Cached("HKLM", "Software\\PrepTest", "List"));
    EXPECT_EQ(0u, Cached("HKLM", "Software\\PrepTest", "Missing").first);
    bool exists = false;
    EXPECT_EQ(ERROR_SUCCESS,
              CRegistryCache::Get()->ValueExists("HKLM", "Software\\PrepTest\\Empty", "", &exists));
    HKEY real = nullptr;
    // The values live only in the cache, so the real HKLM key must not be there after the run.
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\PrepTest", 0, KEY_READ, &real));
}

TEST_F(FactoryPrepTest, BinaryDataMatchesWhatSetupApiWritesFromTheSameLine)
{
    WriteScript("setup.inf", "[installer_config]\r\nAppID={PREP-BIN}\r\n"
                             "[Install_NT]\r\nMain=setup\r\n"
                             "[Main]\r\nAddReg=Values\r\n"
                             "[Values]\r\nHKCU,Software\\PrepBinary,Blob,1,00,7f,80,ff,10,0A\r\n");
    EXPECT_EQ(static_cast<DWORD>(VNINF_SUCCESS), Prepare({"x64", "Windows12", true, ""}));

    CVnSetupAPI setupApi;
    ASSERT_TRUE(setupApi.Init());
    UINT errorLine = 0;
    HINF inf = setupApi.OpenInfFile(Path("setup.inf").c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
    ASSERT_NE(INVALID_HANDLE_VALUE, inf);
    EXPECT_TRUE(setupApi.InstallFromInfSection(nullptr, inf, "Main", SPINST_REGISTRY, nullptr, nullptr, 0,
                                               nullptr, nullptr));
    setupApi.CloseInfFile(inf);
    BYTE data[64] = {};
    DWORD size = sizeof(data);
    DWORD type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER, "Software\\PrepBinary", "Blob", RRF_RT_ANY,
                                          &type, data, &size));
    // The key is deleted before the comparisons so a failed expectation does not leave it behind.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\PrepBinary");
    EXPECT_EQ(std::make_pair(type, std::string(reinterpret_cast<char*>(data), size)),
              Cached("HKCU", "Software\\PrepBinary", "Blob"));
    EXPECT_EQ(std::string("\x00\x7f\x80\xff\x10\x0a", 6), std::string(reinterpret_cast<char*>(data), size));
}

TEST_F(FactoryPrepTest, FailuresAreNotReportedAsSuccess)
{
    struct Row
    {
        const char* what;
        const char* body;
    } rows[] = {
        {"a failed copy before a good one",
         "[installer_config]\r\nAppID={PREP-FAIL}\r\n[DestinationDirs]\r\nFiles=16422\r\n"
         "[Install_NT]\r\nMain=setup\r\n[Main]\r\nCopyFiles=Files\r\n[Files]\r\nmissing.dll\r\ngood.dll\r\n"},
        {"a failed copy line before a good one",
         "[installer_config]\r\nAppID={PREP-FAIL}\r\n[DestinationDirs]\r\nDefaultDestDir=16422\r\n"
         "[Install_NT]\r\nMain=setup\r\n[Main]\r\nCopyFiles=@missing.dll\r\nCopyFiles=@good.dll\r\n"},
        {"a bad registry line before a good one",
         "[installer_config]\r\nAppID={PREP-FAIL}\r\n[Install_NT]\r\nMain=setup\r\n"
         "[Main]\r\nAddReg=Bad\r\nAddReg=Good\r\n[Bad]\r\nHKLM,Software\\PrepFail,B,1,100\r\n"
         "[Good]\r\nHKLM,Software\\PrepFail,G,,ok\r\n"},
        {"an @-copy through an unknown directory ID",
         "[installer_config]\r\nAppID={PREP-FAIL}\r\n[Install_NT]\r\nMain=setup\r\n"
         "[Main]\r\nCopyFiles=@%33999%\\x\\good.dll\r\n"},
        {"no AppID", "[installer_config]\r\nOther=1\r\n[Install_NT]\r\nMain=setup\r\n"
                     "[Main]\r\nCopyFiles=@%16422%\\good.dll\r\n"},
        {"a destination ID that is no number",
         "[installer_config]\r\nAppID={PREP-FAIL}\r\n[DestinationDirs]\r\nFiles=sixteen\r\n"
         "[Install_NT]\r\nMain=setup\r\n[Main]\r\nCopyFiles=@%16422%\\good.dll\r\n"},
        {"an AppID that climbs out of the preparation folder",
         "[installer_config]\r\nAppID=..\r\n[Install_NT]\r\nMain=setup\r\n[Main]\r\nCopyFiles=@%16422%\\good."
         "dll\r\n"},
    };
    // good.dll is the one source that exists, so only the row's fault can make its run fail.
    WriteFile("good.dll");
    for (const Row& row : rows) {
        WriteScript("setup.inf", row.body);
        EXPECT_EQ(static_cast<DWORD>(VNINF_FAILURE), Prepare(kXpX86Li)) << row.what;
    }
}

TEST_F(FactoryPrepTest, NothingIsWrittenOutsideTheOutputFolder)
{
    const std::string outside = VnTest::TestFolderPath("factory-prep", false);
    const std::string head = "[installer_config]\r\nAppID={PREP-OUT}\r\n[DestinationDirs]\r\nFiles=16422\r\n"
                             "[DirIDs]\r\n33001=C:\\Program Files\\Varnex\r\n[Install_NT]\r\n";
    const std::string rows[] = {
        "Main=setup\r\n[Main]\r\nCopyFiles=Files\r\n[Files]\r\n..\\..\\..\\escaped.dll,good.dll\r\n",
        "Main=setup\r\n[Main]\r\nCopyFiles=@" + outside + "\\escaped.dll\r\n",
        "Main=setup\r\n[Main]\r\nCopyFiles=@%16422%\\..\\..\\..\\..\\..\\escaped.dll\r\n",
        // SetupAPI resolves its own IDs to the running machine's folders.
        "Main=rencopy\r\n[Main]\r\ngood.dll=" + outside + "\r\n",
    };
    for (const std::string& row : rows) {
        WriteScript("setup.inf", head + row);
        WriteFile("good.dll");
        EXPECT_EQ(static_cast<DWORD>(VNINF_FAILURE), Prepare(kXpX86Li)) << row;
        EXPECT_FALSE(VnTest::Exists(Path("escaped.dll"))) << row;
        EXPECT_FALSE(VnTest::Exists(Path("prep\\escaped.dll"))) << row;
    }
    // A script ID redirected into the layout, and a standard ID SetupAPI resolved for the running
    // machine, take "rencopy" into the target's folders.
    WriteScript("setup.inf",
                head + "Main=rencopy\r\n[Main]\r\ngood.dll=%33001%\\Bin\r\nother.dll=%16422%\\Std\r\n");
    WriteFile("good.dll");
    WriteFile("other.dll");
    // For the XP x86 target, 33001's C:\Program Files\Varnex and the standard ID 16422 both land
    // under PF in the output folder.
    EXPECT_EQ(static_cast<DWORD>(VNINF_SUCCESS), Prepare(kXpX86Li));
    EXPECT_TRUE(VnTest::Exists(Output("PF\\Varnex\\Bin\\good.dll")));
    EXPECT_TRUE(VnTest::Exists(Output("PF\\Std\\other.dll")));
}

TEST_F(FactoryPrepTest, SubScriptsPrepareIntoTheParentsFolderAndLanguageScriptsWaitForLocaleRuns)
{
    WriteScript("setup.inf", "[installer_config]\r\nAppID={PREP-SUB}\r\n"
                             "[Install_Windows10_x64]\r\nKids=runinf\r\n"
                             "[Kids]\r\ncore.inf=core.inf\r\nlang.inf=lang.inf\r\n");
    WriteScript("core.inf",
                "[installer_config]\r\nAppID={IGNORED}\r\n[DestinationDirs]\r\nFiles=16426\r\n"
                "[Install_NT]\r\nMain=setup\r\n[Main]\r\nCopyFiles=Files\r\n[Files]\r\ncore.dll\r\n");
    WriteScript("lang.inf",
                "[installer_config]\r\nLD=1\r\n[DestinationDirs]\r\nFiles=16426\r\n"
                "[Install_NT]\r\nMain=setup\r\n[Main]\r\nCopyFiles=Files\r\n[Files]\r\nlang.dll\r\n");
    WriteFile("core.dll");
    WriteFile("lang.dll");

    EXPECT_EQ(static_cast<DWORD>(VNINF_SUCCESS), Prepare(kWin10X64Li));
    EXPECT_EQ(Path("prep") + "\\{PREP-SUB}\\x64\\OS_Major_10\\OS_Minor_0", m_output);
    EXPECT_TRUE(VnTest::Exists(Output("P6\\core.dll")));
    EXPECT_FALSE(VnTest::Exists(Output("P6\\lang.dll")));

    EXPECT_EQ(static_cast<DWORD>(VNINF_SUCCESS), Prepare({"x64", "Windows10", false, "1031"}));
    EXPECT_TRUE(VnTest::Exists(Output("P6\\core.dll")));
    EXPECT_TRUE(VnTest::Exists(Output("P6\\lang.dll")));
}

TEST_F(FactoryPrepTest, ACabinetExtractedTwiceIsRegisteredOnceWithTheFilesTakenFromIt)
{
    CopyFileA(VnTest::FixturePath("cabinets\\payload.cab").c_str(), Path("payload.cab").c_str(), FALSE);
    WriteScript("setup.inf",
                "[installer_config]\r\nAppID={PREP-CAB}\r\n[DestinationDirs]\r\nDefaultDestDir=16422\r\n"
                "[Install_NT]\r\nCabs=extractcab\r\nAgain=extractcab\r\nMain=setup\r\n"
                "[Cabs]\r\npayload.cab\r\n[Again]\r\npayload.cab\r\n"
                "[Main]\r\nCopyFiles=@readme.txt\r\nCopyFiles=@readme.txt\r\nCopyFiles=@setup.inf\r\n");
    // The registry is process-wide, so it is cleared before the run and again after reading,
    // keeping other tests' cabinets out.
    CCabinetRegistry::Process().Clear();
    // A preparation run checks no signatures (the process runs in that mode), and the kit keeps its
    // cabinet for the second extraction.
    CVnProcessSettings& settings = VnProcessSettings();
    const DWORD runMode = settings.RunMode;
    const BOOL deleteSetupFiles = settings.DeleteSetupFiles;
    settings.RunMode = RUNMODE_FACTORY_PREP | RUNMODE_INSTALL;
    settings.DeleteSetupFiles = FALSE;
    EXPECT_EQ(static_cast<DWORD>(VNINF_SUCCESS), Prepare(kXpX86Li));
    // The process settings are put back right after the run so later tests see their usual values.
    settings.RunMode = runMode;
    settings.DeleteSetupFiles = deleteSetupFiles;
    std::vector<VnCabinetEntry> entries = CCabinetRegistry::Process().Entries();
    CCabinetRegistry::Process().Clear();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(Path("payload.cab"), entries[0].cabinet);
    // Scripts are not files of the product.
    EXPECT_EQ(std::vector<std::string>{"readme.txt"}, entries[0].files);
    EXPECT_TRUE(VnTest::Exists(Output("PF\\readme.txt")));
}

TEST_F(FactoryPrepTest, TheTargetAnswersForTheRunningMachine)
{
    WriteScript("setup.inf", "[installer_config]\r\nAppID={PREP-ASK}\r\n");
    CVnPtr<CInfFile> inf;
    ASSERT_TRUE(VnCreateInfFile(Path("setup.inf").c_str(), VN_FACTORY_PREP | VN_INSTALL, nullptr, FALSE,
                                m_cleanup.Get(), 0, 100, FALSE, 0, nullptr, nullptr, inf.Put()));
    auto* prep = static_cast<CInfFileFactoryPrep*>(inf.Get());
    prep->Configure({{"x86", "Windows7", false, "1031"}, "", Path("prep")});

    std::string folder;
    // GetProgramFilesFolder gives the target's own folder, unlike the environment expansion
    // checked next.
    EXPECT_EQ(ERROR_SUCCESS, prep->GetProgramFilesFolder(folder));
    EXPECT_EQ("C:\\Program Files", folder);
    // The environment table knows only old and new targets: an x86 Windows 7 still has an (x86) folder.
    char expanded[MAX_PATH] = {};
    EXPECT_GT(prep->ExpandEnvironmentStrings("%ProgramFiles%\\V", expanded, MAX_PATH), 0u);
    EXPECT_STREQ("C:\\Program Files (x86)\\V", expanded);
    // A null source string is refused with ERROR_INVALID_DATA instead of a length.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA),
              prep->ExpandEnvironmentStrings(nullptr, expanded, MAX_PATH));
    EXPECT_TRUE(prep->GetCommonAppDataFolder(folder, FALSE));
    EXPECT_EQ("C:\\ProgramData", folder);
    // The locale is the one the target passed to Configure.
    EXPECT_EQ("1031", prep->GetLocaleId());

    DWORD type = 0;
    DWORD size = 0;
    // Scrambled values are not kept in the cache.
    EXPECT_EQ(ERROR_BAD_FORMAT,
              prep->ReadRegistryValue(HKEY_LOCAL_MACHINE, "Software", "x", &type, nullptr, &size, TRUE, 0));
    // A key the cache never stored reads as not found, with or without the 64-bit view flag.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, prep->ReadRegistryValue(HKEY_LOCAL_MACHINE, "Software\\PrepAsk", "x",
                                                            &type, nullptr, &size, FALSE, KEY_WOW64_64KEY));
}

TEST_F(FactoryPrepTest, RegistryLinesThatCannotBeStoredFailAndStoreNothing)
{
    const char* lines[] = {
        "HKXX,Software\\PrepBad,V,,text",      "HKLM,,V,,text",
        "HKLM,Software\\PrepBad,V,0x20001,00", "HKLM,Software\\PrepBad,V,0x8,a",
        "HKLM,Software\\PrepBad,V,flags,text", "HKLM,Software\\PrepBad,V,0x00010001,twelve",
        "HKLM,Software\\PrepBad,V,1,0g",       "HKLM,Software\\PrepBad,V,1",
        "HKLM,Software\\PrepBad,V,0x10000",
    };
    for (const char* line : lines) {
        WriteScript("setup.inf",
                    std::string("[installer_config]\r\nAppID={PREP-BAD}\r\n[Install_NT]\r\nMain=setup\r\n"
                                "[Main]\r\nAddReg=Values\r\n[Values]\r\n") +
                        line + "\r\n");
        EXPECT_EQ(static_cast<DWORD>(VNINF_FAILURE), Prepare(kXpX86Li)) << line;
        EXPECT_EQ(0u, Cached("HKLM", "Software\\PrepBad", "V").first) << line;
    }
}

TEST_F(FactoryPrepTest, UnknownTargetsAndOverlongFoldersNeitherCrashNorEscape)
{
    WriteScript("setup.inf",
                "[installer_config]\r\nAppID={PREP-ODD}\r\n[DestinationDirs]\r\nFiles=16422\r\n"
                "[Install_NT]\r\nMain=setup\r\n[Main]\r\nCopyFiles=Files\r\n[Files]\r\ngood.dll\r\n");
    WriteFile("good.dll");
    // An unknown OS name takes version 6.1 and the "NT" section; an unknown architecture is no x86.
    EXPECT_EQ(static_cast<DWORD>(VNINF_SUCCESS), Prepare({"arm", "Windows12", true, ""}));
    // The fallback gives arm\OS_Major_6\OS_Minor_1 as the output path, and 16422 lands under P6.
    EXPECT_EQ(Path("prep") + "\\{PREP-ODD}\\arm\\OS_Major_6\\OS_Minor_1", m_output);
    EXPECT_TRUE(VnTest::Exists(Output("P6\\good.dll")));

    // Settings that cannot name an output folder inside the preparation folder.
    const struct
    {
        const char* what;
        VnFactoryTarget target;
        std::string prepDir;
    } refused[] = {
        {"a preparation folder of 30,000 characters", kXpX86Li, Path(std::string(30000, 'p'))},
        {"an empty preparation folder", kXpX86Li, ""},
        {"a locale that climbs", {"x86", "XP", false, "..\\..\\..\\..\\..\\.."}, Path("prep")},
    };
    // An empty folder would resolve against the current drive's root: keep that drive the machine's own.
    char previous[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(m_root.c_str()));
    for (const auto& row : refused) {
        CVnPtr<CInfFile> inf;
        ASSERT_TRUE(VnCreateInfFile(Path("setup.inf").c_str(), VN_FACTORY_PREP | VN_INSTALL, nullptr, FALSE,
                                    m_cleanup.Get(), 0, 100, FALSE, 0, nullptr, nullptr, inf.Put()));
        auto* prep = static_cast<CInfFileFactoryPrep*>(inf.Get());
        // Configure takes these settings without complaint; it is Run that must refuse them.
        prep->Configure({row.target, "", row.prepDir});
        EXPECT_EQ(static_cast<DWORD>(VNINF_FAILURE), prep->Run(VN_FACTORY_PREP | VN_INSTALL)) << row.what;
    }
    // The previous directory comes back before the check so later tests start where they expect.
    SetCurrentDirectoryA(previous);
    // A layout resolved against the test root, the current directory above, would have created PF
    // here.
    EXPECT_FALSE(VnTest::Exists(Path("PF")));
}

TEST(FactoryInstall, AMissingSourceIsCreatedEmptyOnTheFirstNeedForMediaOnly)
{
    std::string folder = VnTest::TestFolderPath("factory-install", false);
    ASSERT_TRUE(VnTest::RecreateFolder(folder));
    CVnPtr<CInfFileFactoryInstall> inf(new CInfFileFactoryInstall());
    inf->_OnSubQueueStart(true, 2);
    std::string missing = folder + "\\sub\\first.dll";
    EXPECT_EQ(static_cast<UINT>(FILEOP_DOIT), inf->_OnNeedMedia(missing.c_str()));
    EXPECT_TRUE(VnTest::Exists(missing));
    EXPECT_EQ("", ReadText(missing));
    EXPECT_EQ(static_cast<UINT>(FILEOP_SKIP), inf->_OnNeedMedia((folder + "\\second.dll").c_str()));
    EXPECT_FALSE(VnTest::Exists(folder + "\\second.dll"));
    // A new copy sub-queue starts counting again.
    inf->_OnSubQueueStart(true, 1);
    EXPECT_EQ(static_cast<UINT>(FILEOP_DOIT), inf->_OnNeedMedia((folder + "\\third.dll").c_str()));
}

} // namespace
