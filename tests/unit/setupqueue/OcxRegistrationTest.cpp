#include "SetupQueueFixture.h"

#include "app/VnInstModule.h"
#include "inf/ModuleGate.h"
#include "platform/Path.h"
#include "support/CheckRace.h"
#include "support/UserWritableFolder.h"

namespace {

constexpr const char* kScript = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";

class OcxRegistrationTest : public SetupQueueTest
{
protected:
    CVnPtr<SetupInf> OpenWithList(std::vector<std::string> entries)
    {
        CVnPtr<SetupInf> inf = Open(WriteFile("setup.inf", kScript));
        inf->m_ocxList = std::move(entries);
        return inf;
    }
    std::string ShortPath(const std::string& path)
    {
        char buffer[MAX_PATH] = {};
        EXPECT_NE(GetShortPathNameA(path.c_str(), buffer, MAX_PATH), 0u) << path;
        return buffer;
    }
};

struct MatchCase
{
    const char* entry;
    const char* path;
    bool matches;
};

class OcxEntryMatchTest : public OcxRegistrationTest, public ::testing::WithParamInterface<MatchCase>
{
};

// Delayed registration records without touching the file, so the match alone decides.
TEST_P(OcxEntryMatchTest, SchedulesOnlyTheModulesTheListNames)
{
    VnModule().LongPath = true;
    CVnPtr<SetupInf> inf = OpenWithList({GetParam().entry});
    EXPECT_EQ(inf->_InstallOcx(GetParam().path, TRUE, TRUE), 0u);
    EXPECT_EQ(inf->m_ocxList.empty(), GetParam().matches);
    EXPECT_EQ(CleanupEntries().size(), GetParam().matches ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Entries, OcxEntryMatchTest,
                         ::testing::Values(MatchCase{"foo.ocx", "C:\\App\\FOO.OCX", true},
                                           MatchCase{"FOO.ocx", "C:\\App\\foo.ocx", true},
                                           // Another module that merely ends in the same letters.
                                           MatchCase{"foo.ocx", "C:\\App\\xfoo.ocx", false},
                                           MatchCase{"foo.ocx", "C:\\foo.ocx.d\\bar.ocx", false},
                                           MatchCase{"App\\foo.ocx", "C:\\App\\foo.ocx", true},
                                           MatchCase{"C:\\App\\foo.ocx", "C:\\App\\foo.ocx", true},
                                           MatchCase{"C:\\App\\foo.ocx", "C:\\Other\\foo.ocx", false},
                                           MatchCase{"p\\foo.ocx", "C:\\App\\foo.ocx", false}));

TEST_F(OcxRegistrationTest, RegistersAListedDllOnceAndUnregistersIt)
{
    std::string module = CopyFixture("ocxserver.dll", "srv.ocx");
    CVnPtr<SetupInf> inf = OpenWithList({"srv.ocx"});

    EXPECT_EQ(inf->_InstallOcx(module.c_str(), TRUE, FALSE), 0u);
    EXPECT_TRUE(inf->m_ocxList.empty());
    // Registered at most once per script: the entry is gone.
    EXPECT_EQ(inf->_InstallOcx(module.c_str(), TRUE, FALSE), 0u);
    EXPECT_EQ(RecordedCalls("srv.ocx"), "R");

    inf->m_ocxList = {"srv.ocx"};
    EXPECT_EQ(inf->_InstallOcx(module.c_str(), FALSE, FALSE), 0u);
    EXPECT_EQ(RecordedCalls("srv.ocx"), "RU");
}

TEST_F(OcxRegistrationTest, LeavesUnlistedModulesAlone)
{
    std::string module = CopyFixture("ocxserver.dll", "srv.dll");
    CVnPtr<SetupInf> inf = OpenWithList({});
    EXPECT_EQ(inf->_InstallOcx(module.c_str(), TRUE, FALSE), 0u);
    EXPECT_EQ(RecordedCalls("srv.dll"), "");
}

TEST_F(OcxRegistrationTest, ADllWithoutTheExportFailsAndStaysListed)
{
    std::string module = CopyFixture("sample10.dll", "plain.dll");
    CVnPtr<SetupInf> inf = OpenWithList({"plain.dll"});
    EXPECT_EQ(inf->_InstallOcx(module.c_str(), TRUE, FALSE), static_cast<DWORD>(E_FAIL));
    EXPECT_EQ(inf->m_ocxList.size(), 1u);
}

TEST_F(OcxRegistrationTest, RejectsBadInput)
{
    WriteFile("notes.txt", "text");
    CVnPtr<SetupInf> inf = OpenWithList({"notes.txt"});
    EXPECT_EQ(inf->_InstallOcx("", TRUE, FALSE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_InstallOcx(nullptr, TRUE, FALSE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_InstallOcx(Path("notes.txt").c_str(), TRUE, FALSE),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Without the long-path setting the short form is needed, which a missing file does not have.
    inf->m_ocxList = {"gone.dll"};
    EXPECT_EQ(inf->_InstallOcx(Path("gone.dll").c_str(), TRUE, FALSE),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(inf->_ReadActiveXComponent("", nullptr, 0, nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(OcxRegistrationTest, AnUntrustedModuleIsRefusedAndNeverLoaded)
{
    VnModule().VerifySignatures = TRUE;
    std::string module = CopyFixture("ocxserver.dll", "srv.dll");
    CVnPtr<SetupInf> inf = OpenWithList({"srv.dll"});
    EXPECT_EQ(inf->_InstallOcx(module.c_str(), TRUE, FALSE), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RecordedCalls("srv.dll"), "");
    EXPECT_EQ(inf->m_ocxList.size(), 1u);
}

// Held from the check through the registration: the module registered is the module checked.
TEST_F(OcxRegistrationTest, TheCheckedModuleIsHeldThroughItsRegistration)
{
    VnModule().VerifySignatures = TRUE;
    ScriptModuleCheck previous = SetScriptModuleCheck(VnTest::RacingCheck);
    VnTest::ForgetRace();
    std::string module = CopyFixture("ocxserver.dll", "srv.dll");
    CVnPtr<SetupInf> inf = OpenWithList({"srv.dll"});
    EXPECT_EQ(inf->_InstallOcx(module.c_str(), TRUE, FALSE), 0u);
    SetScriptModuleCheck(previous);
    const VnTest::CheckRace& race = VnTest::LastRace();
    EXPECT_EQ(race.checks, 1);
    VnTest::ExpectTheFileWasHeld(race);
    EXPECT_EQ(RecordedCalls("srv.dll"), "R");
}

// In a folder standard users can write the module would load what they put beside it, now or as
// SYSTEM at the restart. A registration records the module's own path, so a copy will not do: refused
// now, and not recorded for the restart.
TEST_F(OcxRegistrationTest, AModuleWhereUsersCanWriteIsNeitherRegisteredNorScheduled)
{
    std::string module = CopyFixture("ocxserver.dll", "srv.ocx");
    CVnPtr<SetupInf> inf = OpenWithList({"srv.ocx"});
    VnTest::CUserWritableFolder writable(std::string(VnPath::Parent(module)));
    EXPECT_EQ(inf->_InstallOcx(module.c_str(), TRUE, FALSE), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RecordedCalls("srv.ocx"), "");
    EXPECT_EQ(inf->_InstallOcx(module.c_str(), TRUE, TRUE), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CleanupEntries().empty());
    EXPECT_FALSE(inf->m_ocxList.empty());
}

TEST_F(OcxRegistrationTest, AnExeServerRunsWithRegserverAndItsExitCodeCounts)
{
    std::string module = CopyFixture("ocxserverexe.exe", "server.exe");
    CVnPtr<SetupInf> inf = OpenWithList({"server.exe"});
    EXPECT_EQ(inf->_InstallOcx(module.c_str(), TRUE, FALSE), 0u);
    EXPECT_EQ(RecordedCalls("server.exe"), "-regserver");

    inf->m_ocxList = {"server.exe"};
    SetRecordedExitCode(7);
    EXPECT_EQ(inf->_InstallOcx(module.c_str(), FALSE, FALSE), 7u);
    EXPECT_EQ(RecordedCalls("server.exe"), "-unregserver");
    EXPECT_EQ(inf->m_ocxList.size(), 1u);
}

// A file this process cannot load (Wine answers 193 for a non-module as Windows does for a 64-bit
// DLL) goes to the native regsvr32, whose failure is the result. Only real 64-bit Windows shows a
// 64-bit server registered this way.
TEST_F(OcxRegistrationTest, AModuleOfAnotherKindGoesToTheNativeRegsvr32)
{
    std::string module = WriteFile("other.dll", "not a module for this processor");
    CVnPtr<SetupInf> inf = OpenWithList({"other.dll"});
    DWORD result = inf->_InstallOcx(module.c_str(), TRUE, FALSE);
    EXPECT_NE(result, 0u);
    EXPECT_NE(result, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_EQ(inf->m_ocxList.size(), 1u);
}

// The cleanup run starts them as SYSTEM from a folder of its own: regsvr32 by its full system path, and
// it checks the registered module then.
TEST_F(OcxRegistrationTest, DelayedRegistrationsGoToTheCleanupListUnderTheShortPath)
{
    std::string dll = CopyFixture("ocxserver.dll", "long server name.dll");
    std::string exe = CopyFixture("ocxserverexe.exe", "long server name.exe");
    CVnPtr<SetupInf> inf = OpenWithList({"long server name.dll", "long server name.exe"});

    EXPECT_EQ(inf->_InstallOcx(dll.c_str(), TRUE, TRUE), 0u);
    EXPECT_EQ(inf->_InstallOcx(exe.c_str(), TRUE, TRUE), 0u);

    EXPECT_TRUE(inf->m_ocxList.empty());
    std::vector<std::string> expected = {"{TEST-APP}|" + SystemRegsvr32() + "=2,/s \"" + ShortPath(dll) +
                                             "\"",
                                         "{TEST-APP}|" + ShortPath(exe) + "=2,-regserver"};
    EXPECT_EQ(CleanupEntries(), expected);
    EXPECT_EQ(RecordedCalls("long server name.dll"), "");
}

TEST_F(OcxRegistrationTest, ReadsTheOcxRegisterSectionInOrder)
{
    CVnPtr<SetupInf> inf =
        Open(WriteFile("setup.inf", std::string(kScript) + "[OCXRegister]\r\nb.ocx\r\nC:\\App\\a.dll\r\n"));
    EXPECT_EQ(inf->ReadOcxSection("OCXRegister"), 0u);
    EXPECT_EQ(inf->m_ocxList, (std::vector<std::string>{"b.ocx", "C:\\App\\a.dll"}));
}

} // namespace
