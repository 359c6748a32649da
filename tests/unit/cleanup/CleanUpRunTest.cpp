// The cleanup service's run over real files, with a played service manager (the run deletes its
// own service) and, where only a restricted account shows it, a deletion that is refused.
#include "cleanup/CleanUp.h"

#include "cleanup/CleanupProgram.h"
#include "platform/FilePrimitives.h"
#include "platform/ProcessSettings.h"
#include "support/CheckRace.h"
#include "support/TestRoots.h"
#include "platform/Handles.h"
#include "platform/InstallerFolder.h"
#include "platform/Path.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"
#include "support/FakeServiceManager.h"
#include "support/ListHolder.h"
#include "support/ScriptFile.h"
#include "support/SecurityView.h"
#include "support/TempFolder.h"
#include "support/UserWritableFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using VnTest::Exists;
using VnTest::Fake;
using VnTest::FixturePath;

const char kRunKey[] = "Software\\VarnexTest\\Run";
const char kService[] = "0001231733500000vninstcleanup";

std::string g_refused;

// The run itself: which programs pass their check is the subject of the tests that put the product's
// check back.
DWORD AcceptProgram(HANDLE, const wchar_t*)
{
    return ERROR_SUCCESS;
}

// Deletion as a user without administrator rights meets it: refused for one item.
BOOL RefusingDelete(const char* pattern, BOOL recursive)
{
    if (g_refused == pattern) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return DeleteMatchingFiles(pattern, recursive);
}

class CleanUpRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = VnTest::TestFolderPath("cleanrun", false);
        ASSERT_TRUE(VnTest::RecreateFolder(m_root));
        m_serviceFolder = m_root + "\\VnInstTemp0001231733500000";
        ASSERT_EQ(CreateDirectoryPath(m_serviceFolder.c_str()), 0);
        m_list = m_root + "\\Installer\\cleanup.ini";
        ASSERT_EQ(CreateDirectoryPath((m_root + "\\Installer").c_str()), 0);
        m_machine.win32 = &VnTest::FakeServiceTable();
        m_machine.modulePath = m_serviceFolder + "\\vninst.exe";
        m_machine.runKey = kRunKey;
        ASSERT_TRUE(CopyFileA(FixturePath("engine100.exe").c_str(), m_machine.modulePath.c_str(), FALSE));
        Fake().Add(kService, m_machine.modulePath + " -cleanup -nolog");
        g_refused.clear();
        SetCleanupProgramCheck(AcceptProgram);
    }
    void TearDown() override
    {
        SetCleanupProgramCheck(nullptr);
        VnProcessSettings().VerifySignatures = TRUE;
        Forget(m_list);
        DeleteDirectoryTree(m_root.c_str(), TRUE);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\VarnexTest");
    }

    static void Forget(const std::string& file)
    {
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    }
    void Entry(const char* section, const std::string& item, const char* value)
    {
        ASSERT_TRUE(WritePrivateProfileStringA(section, item.c_str(), value, m_list.c_str()));
        Forget(m_list);
    }
    std::string File(const std::string& relative)
    {
        const std::string path = m_root + "\\" + relative;
        CreateDirectoryPath(std::string(VnPath::Parent(path)).c_str());
        std::ofstream(path) << "x";
        return path;
    }
    DWORD Run(BOOL deleteSelf = FALSE)
    {
        CCleanUp* list = nullptr;
        EXPECT_TRUE(CreateCleanUp(m_list.c_str(), &list));
        list->SetMachine(m_machine);
        const DWORD result = list->CleanUp(deleteSelf);
        list->Release();
        Forget(m_list);
        return result;
    }
    std::string Lines(const std::string& file, const char* section)
    {
        char text[4096] = {};
        Forget(file);
        const DWORD length = GetPrivateProfileSectionA(section, text, sizeof(text), file.c_str());
        for (DWORD i = 0; i + 1 < length; ++i)
            if (!text[i])
                text[i] = '|';
        return std::string(text, length ? length - 1 : 0);
    }
    // Files the run left next to the service's executable (the list it took over).
    int ListsBesideTheService()
    {
        int count = 0;
        WIN32_FIND_DATAA found;
        CFindHandle search(FindFirstFileA((m_serviceFolder + "\\*cleanup.ini").c_str(), &found));
        if (search)
            do
                ++count;
            while (FindNextFileA(search.Get(), &found));
        return count;
    }

    std::string m_root, m_serviceFolder, m_list;
    VnCleanUpMachine m_machine;
};

TEST_F(CleanUpRun, EveryKindOfEntryIsCarriedOutAndTheServiceGoes)
{
    const std::string plain = File("a\\plain.txt");
    const std::string withParent = File("p\\q\\file.txt");
    const std::string folder = m_root + "\\tree";
    File("tree\\deep\\x.txt");
    const std::string probe = m_root + "\\probe\\cmdprobe.exe";
    CreateDirectoryPath((m_root + "\\probe").c_str());
    ASSERT_TRUE(CopyFileA(FixturePath("cmdprobe.exe").c_str(), probe.c_str(), FALSE));
    Entry("{A}", plain, "0");
    Entry("{A}", withParent, "1");
    Entry("{B}", folder, "0");
    Entry("{B}", m_root + "\\missing.txt", "0");
    Entry("{B}", probe, "2,7 0");
    Entry("{B}", m_root + "\\nosuch.exe", "2");
    HKEY run = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run, nullptr),
        0);
    RegSetValueExA(run, kService, 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
    RegCloseKey(run);

    EXPECT_EQ(Run(), 0u);
    EXPECT_FALSE(Exists(plain));
    EXPECT_TRUE(Exists(m_root + "\\a")) << "a \"0\" entry leaves its folder";
    EXPECT_FALSE(Exists(withParent));
    EXPECT_FALSE(Exists(m_root + "\\p\\q")) << "a \"1\" entry takes its empty folder";
    EXPECT_TRUE(Exists(m_root + "\\p")) << "but not the folder above";
    EXPECT_FALSE(Exists(folder));
    std::ifstream out(m_root + "\\probe\\cmdprobe.out");
    std::string probed((std::istreambuf_iterator<char>(out)), {});
    EXPECT_NE(probed.find("\"" + probe + "\" 7 0"), std::string::npos) << probed;
    EXPECT_NE(probed.find("cwd=" + m_root + "\\probe"), std::string::npos) << probed;
    EXPECT_NE(probed.find("show=0"), std::string::npos) << "hidden: " << probed;

    EXPECT_FALSE(Exists(m_list));
    EXPECT_EQ(ListsBesideTheService(), 0);
    EXPECT_TRUE(Fake().services[kService].deleted);
    HKEY left = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &left), 0);
    EXPECT_NE(RegQueryValueExA(left, kService, nullptr, nullptr, nullptr, nullptr), 0);
    RegCloseKey(left);
    EXPECT_EQ(Fake().openHandles, 0);
}

// A fixture copied to <root>\<folder>\<name>.
std::string Place(const std::string& root, const std::string& fixture, const std::string& folder,
                  const std::string& name)
{
    const std::string target = root + "\\" + folder + "\\" + name;
    CreateDirectoryPath((root + "\\" + folder).c_str());
    EXPECT_TRUE(CopyFileA(FixturePath(fixture).c_str(), target.c_str(), FALSE)) << fixture;
    return target;
}

std::string SystemRegsvr32()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\regsvr32.exe";
}

std::string RegistrationsOf(const char* module)
{
    char calls[64] = {};
    DWORD size = sizeof(calls);
    RegGetValueA(HKEY_CURRENT_USER, "Software\\VarnexTest\\Registrations", module, RRF_RT_REG_SZ, nullptr,
                 calls, &size);
    return calls;
}

// The list runs as SYSTEM and anyone may have changed a file since it was recorded: each program, or
// the module the system's regsvr32 registers, is checked again, and only a program named by its full
// path runs. With signature checks off (OEM mode) only the full path counts.
TEST_F(CleanUpRun, ProgramsAreCheckedAgainBeforeTheyRun)
{
    SetCleanupProgramCheck(nullptr);
    VnTest::InstallTestRoots();
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\VarnexTest\\Registrations");
    struct Case
    {
        const char* section;
        std::string item;
        std::string value;
        // The file whose output or registration shows that it ran.
        std::string ran;
        bool runs;
        bool runsInOemMode;
    };
    const std::string signedProbe = Place(m_root, "exe\\cmdprobe.exe", "signed", "cmdprobe.exe");
    const std::string plainProbe = Place(m_root, "cmdprobe.exe", "plain", "cmdprobe.exe");
    const std::string signedServer = Place(m_root, "exe\\ocxserver.dll", "servers", "signedsrv.dll");
    const std::string plainServer = Place(m_root, "ocxserver.dll", "servers", "plainsrv.dll");
    // Recorded with what its check saw: the same file runs; another one at that path, even a signed
    // one, does not.
    const std::string recorded = Place(m_root, "exe\\cmdprobe.exe", "recorded", "cmdprobe.exe");
    const std::string replaced = Place(m_root, "exe\\cmdprobe.exe", "replaced", "cmdprobe.exe");
    const auto fingerprintOf = [](const std::string& path) {
        CHeldFile held;
        EXPECT_EQ(held.Open(std::wstring(path.begin(), path.end())), 0u);
        return HeldFileFingerprint(held);
    };
    const Case cases[] = {
        {"{A}", signedProbe, "2,1", m_root + "\\signed\\cmdprobe.out", true, true},
        {"{A}", plainProbe, "2,2", m_root + "\\plain\\cmdprobe.out", false, true},
        {"{A}", "cmdprobe.exe", "2,3", "", false, false},
        {"{F}", recorded, "2:" + fingerprintOf(recorded) + ",4", m_root + "\\recorded\\cmdprobe.out", true,
         true},
        {"{F}", replaced, "2:" + fingerprintOf(plainProbe) + ",5", m_root + "\\replaced\\cmdprobe.out", false,
         false},
        {"{R1}", SystemRegsvr32(), "2,/s \"" + signedServer + "\"", "signedsrv.dll", true, true},
        {"{R2}", SystemRegsvr32(), "2,/s \"" + plainServer + "\"", "plainsrv.dll", false, true},
        // regsvr32 takes several modules: a line with more than the one the engine records is refused.
        {"{R3}", "regsvr32.exe", "2,/s \"" + signedServer + "\" \"" + plainServer + "\"", "", false, false},
    };
    for (bool oem : {false, true}) {
        SCOPED_TRACE(oem ? "OEM mode" : "signature checks on");
        VnProcessSettings().VerifySignatures = oem ? FALSE : TRUE;
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\VarnexTest\\Registrations");
        for (const Case& c : cases) {
            if (!c.ran.empty() && c.ran.find('\\') != std::string::npos)
                DeleteFileA(c.ran.c_str());
            Entry(c.section, c.item, c.value.c_str());
        }
        EXPECT_EQ(Run(), 0u);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.item + "=" + c.value);
            const bool ran = c.ran.empty()                           ? false
                             : c.ran.find('\\') != std::string::npos ? Exists(c.ran)
                                                                     : RegistrationsOf(c.ran.c_str()) == "R";
            EXPECT_EQ(ran, oem ? c.runsInOemMode : c.runs);
        }
        EXPECT_FALSE(Exists(m_list)) << "every entry is handled once, run or not";
        Fake().Add(kService, m_machine.modulePath + " -cleanup -nolog");
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\VarnexTest\\Registrations");
}

// From the check until the program has run the file is held: it can be neither written, nor renamed,
// nor deleted, and the check reads the very file the path names.
TEST_F(CleanUpRun, TheCheckedProgramIsHeldUntilItHasRun)
{
    SetCleanupProgramCheck(VnTest::RacingCheck);
    VnTest::ForgetRace();
    const std::string probe = Place(m_root, "cmdprobe.exe", "probe", "cmdprobe.exe");
    Entry("{A}", probe, "2,0");
    EXPECT_EQ(Run(), 0u);
    const VnTest::CheckRace& race = VnTest::LastRace();
    EXPECT_EQ(race.checks, 1);
    EXPECT_EQ(race.told, std::wstring(probe.begin(), probe.end()));
    VnTest::ExpectTheFileWasHeld(race);
    EXPECT_TRUE(Exists(m_root + "\\probe\\cmdprobe.out")) << "the checked program ran";
}

// Run as SYSTEM, a program loads what lies beside it: one in a folder standard users can write is not
// run, nor is the module regsvr32 would load from such a folder.
TEST_F(CleanUpRun, ProgramsWhereUsersCanWriteAreNotRun)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\VarnexTest\\Registrations");
    const std::string probe = Place(m_root, "cmdprobe.exe", "kit", "cmdprobe.exe");
    const std::string server = Place(m_root, "ocxserver.dll", "kit", "srv.dll");
    VnTest::CUserWritableFolder writable(m_root + "\\kit");
    Entry("{A}", probe, "2,0");
    Entry("{R}", SystemRegsvr32(), ("2,/s \"" + server + "\"").c_str());
    EXPECT_EQ(Run(), 0u);
    EXPECT_FALSE(Exists(m_root + "\\kit\\cmdprobe.out"));
    EXPECT_EQ(RegistrationsOf("srv.dll"), "");
    EXPECT_FALSE(Exists(m_list)) << "each entry is handled once, run or not";
}

// The decision alone: which program starts and which file's signature decides.
TEST(CleanupProgram, TheSystemsRegsvr32IsTrustedAndTheModuleItRegistersChecked)
{
    const std::vector<std::string> regsvr32 = {"C:\\Windows\\system32\\regsvr32.exe",
                                               "C:\\Windows\\Sysnative\\regsvr32.exe"};
    const struct
    {
        const char* item;
        const char* arguments;
        const char* program;
        const char* checked;
        DWORD refusal;
    } cases[] = {
        {"C:\\P\\tool.exe", "/x", "C:\\P\\tool.exe", "C:\\P\\tool.exe", 0},
        {"\\\\srv\\share\\tool.exe", "", "\\\\srv\\share\\tool.exe", "\\\\srv\\share\\tool.exe", 0},
        {"C:\\WINDOWS\\SYSTEM32\\REGSVR32.EXE", "/s \"C:\\P\\a.dll\"", "C:\\WINDOWS\\SYSTEM32\\REGSVR32.EXE",
         "C:\\P\\a.dll", 0},
        {"C:\\Windows\\Sysnative\\regsvr32.exe", "/s \"C:\\P\\a.dll\"",
         "C:\\Windows\\Sysnative\\regsvr32.exe", "C:\\P\\a.dll", 0},
        // As engines before this one recorded it: the system folder's.
        {"regsvr32.exe", "/s \"C:\\P\\a.dll\"", "C:\\Windows\\system32\\regsvr32.exe", "C:\\P\\a.dll", 0},
        // Another regsvr32 is a program like any other, checked itself.
        {"C:\\P\\regsvr32.exe", "/s \"C:\\P\\a.dll\"", "C:\\P\\regsvr32.exe", "C:\\P\\regsvr32.exe", 0},
        {"tool.exe", "/x", "", "", ERROR_BAD_PATHNAME},
        {"P\\tool.exe", "/x", "", "", ERROR_BAD_PATHNAME},
        {"\\P\\tool.exe", "/x", "", "", ERROR_BAD_PATHNAME},
        {"C:\\Windows\\system32\\regsvr32.exe", "/s \"a.dll\"", "C:\\Windows\\system32\\regsvr32.exe", "",
         ERROR_INVALID_PARAMETER},
        {"C:\\Windows\\system32\\regsvr32.exe", "/s /i:x \"C:\\P\\a.dll\"",
         "C:\\Windows\\system32\\regsvr32.exe", "", ERROR_INVALID_PARAMETER},
        {"C:\\Windows\\system32\\regsvr32.exe", "/s \"C:\\P\\a.dll\" \"C:\\P\\b.dll\"",
         "C:\\Windows\\system32\\regsvr32.exe", "", ERROR_INVALID_PARAMETER},
        {"C:\\Windows\\system32\\regsvr32.exe", "", "C:\\Windows\\system32\\regsvr32.exe", "",
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.arguments);
        const VnCleanupProgram resolved = VnResolveCleanupProgram(c.item, c.arguments, regsvr32);
        EXPECT_EQ(resolved.refusal, c.refusal);
        if (c.refusal != ERROR_BAD_PATHNAME) {
            EXPECT_EQ(resolved.program, c.program);
        }
        if (c.refusal == ERROR_SUCCESS) {
            EXPECT_EQ(resolved.checked, c.checked);
        }
    }
}

TEST_F(CleanUpRun, WithoutAListTheServiceStillRemovesItselfAndItsFolder)
{
    EXPECT_EQ(Run(TRUE), 0u);
    EXPECT_TRUE(Fake().services[kService].deleted);
    EXPECT_FALSE(Exists(m_serviceFolder));
}

// The machine went down while the service ran a list it had taken over: the list sits beside the
// service's copy and the machine-wide list may be gone or new. The next start finishes the taken
// list first, then the machine-wide one, and the service goes only when nothing is left.
TEST_F(CleanUpRun, AListTakenOverBeforeThePowerWentIsFinishedAtTheNextStart)
{
    for (bool newMachineWideList : {false, true}) {
        VnTest::FakeServiceTable();
        Fake().Add(kService, m_machine.modulePath + " -cleanup -nolog");
        const std::string taken = m_serviceFolder + "\\04711cleanup.ini";
        const std::string left = File("left\\file.txt");
        const std::string later = File("later.txt");
        ASSERT_TRUE(
            WritePrivateProfileStringA("{A}", (m_root + "\\gone-already.txt").c_str(), "0", taken.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("{A}", left.c_str(), "1", taken.c_str()));
        Forget(taken);
        if (newMachineWideList)
            Entry("{B}", later, "0");

        EXPECT_EQ(Run(), 0u) << newMachineWideList;
        EXPECT_FALSE(Exists(left));
        EXPECT_FALSE(Exists(m_root + "\\left")) << "kind 1 takes the empty parent";
        EXPECT_NE(Exists(later), newMachineWideList);
        EXPECT_FALSE(Exists(taken));
        EXPECT_EQ(ListsBesideTheService(), 0);
        EXPECT_TRUE(Fake().services[kService].deleted);
        DeleteMatchingFiles(later.c_str(), FALSE);
    }
}

// Another account's file of a taken list's name beside the service: Wine reports every file as the
// running user's, so its owner comes through the reader of the write-access judge.
std::wstring g_plantedList;

DWORD PlantedListSecurity(const std::wstring& path, std::vector<BYTE>& descriptor)
{
    descriptor =
        VnTest::DescriptorOfSddl(_wcsicmp(path.c_str(), g_plantedList.c_str())
                                     ? "O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)"
                                     : "O:S-1-5-21-1004336348-1177238915-682003330-1001D:(A;;FA;;;SY)");
    return ERROR_SUCCESS;
}

TEST_F(CleanUpRun, AListBesideTheServiceThatItDidNotWriteIsNotRun)
{
    const std::string planted = m_serviceFolder + "\\31337cleanup.ini";
    const std::string victim = File("victim.txt");
    ASSERT_TRUE(WritePrivateProfileStringA("{A}", victim.c_str(), "0", planted.c_str()));
    Forget(planted);
    g_plantedList = VnTryToWide(planted, CP_ACP).value_or(L"?");
    const VnReadSecurityFn previous = VnSetReadSecurity(PlantedListSecurity);
    const DWORD result = Run();
    VnSetReadSecurity(previous);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(Exists(victim));
}

// A taken list the service cannot finish (no administrator rights) keeps the service for the next
// start, with what was not handled back in the machine-wide list.
TEST_F(CleanUpRun, AnUnfinishedTakenListKeepsTheServiceForTheNextStart)
{
    const std::string taken = m_serviceFolder + "\\00815cleanup.ini";
    const std::string refused = File("refused.txt");
    g_refused = refused;
    m_machine.deleteFiles = RefusingDelete;
    Fake().administrator = false;
    ASSERT_TRUE(WritePrivateProfileStringA("{A}", refused.c_str(), "0", taken.c_str()));
    Forget(taken);
    EXPECT_EQ(Run(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Exists(refused));
    EXPECT_EQ(Lines(m_list, "{A}"), refused + "=0");
    EXPECT_FALSE(Fake().services[kService].deleted);
}

TEST_F(CleanUpRun, AParentStillInUseByALaterEntryGoesAtTheEnd)
{
    const std::string first = File("shared\\one.txt");
    const std::string second = File("shared\\two.txt");
    Entry("{A}", first, "1");
    Entry("{A}", second, "0");
    EXPECT_EQ(Run(), 0u);
    EXPECT_FALSE(Exists(m_root + "\\shared"));
}

// A section of 32,766 bytes or more used to be skipped, and its entries lost with the file.
TEST_F(CleanUpRun, ASectionOfMoreThan32KBIsCarriedOutWhole)
{
    std::string lines;
    for (int i = 0; lines.size() < 40 * 1024; ++i)
        lines += m_root + "\\missing\\entry-with-a-long-name-" + std::to_string(i) + ".txt=0" + '\0';
    const std::string last = File("last.txt");
    lines += last + "=0" + '\0';
    ASSERT_TRUE(WritePrivateProfileSectionA("{BIG}", lines.c_str(), m_list.c_str()));
    Forget(m_list);
    EXPECT_EQ(Run(), 0u);
    EXPECT_FALSE(Exists(last));
}

// The run stops when it lacks administrator rights: what it did not get to stays for the next
// start, where it used to be deleted with the list.
TEST_F(CleanUpRun, WithoutAdministratorRightsTheRestWaitsForTheNextStart)
{
    const std::string done = File("done.txt");
    const std::string refused = File("refused.txt");
    const std::string later = File("later.txt");
    Entry("{A}", done, "0");
    Entry("{A}", refused, "0");
    Entry("{A}", later, "0");
    Entry("{B}", later, "0");
    g_refused = refused;
    m_machine.deleteFiles = RefusingDelete;
    Fake().administrator = false;

    EXPECT_EQ(Run(TRUE), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(Exists(done));
    EXPECT_TRUE(Exists(later));
    EXPECT_EQ(Lines(m_list, "{A}"), refused + "=0|" + later + "=0");
    EXPECT_EQ(Lines(m_list, "{B}"), later + "=0");
    EXPECT_FALSE(Fake().services[kService].deleted) << "the service runs the rest at the next start";
    EXPECT_TRUE(Exists(m_machine.modulePath));
    EXPECT_EQ(ListsBesideTheService(), 0);
}

TEST_F(CleanUpRun, AnAdministratorRefusedADeletionGoesOn)
{
    const std::string refused = File("refused.txt");
    const std::string later = File("later.txt");
    Entry("{A}", refused, "0");
    Entry("{A}", later, "0");
    g_refused = refused;
    m_machine.deleteFiles = RefusingDelete;
    EXPECT_EQ(Run(), 0u);
    EXPECT_FALSE(Exists(later));
    EXPECT_FALSE(Exists(m_list));
    EXPECT_TRUE(Fake().services[kService].deleted);
}

TEST_F(CleanUpRun, AProgramThatDoesNotEndIsNotWaitedForBeyondTheBound)
{
    const std::string probe = m_root + "\\cmdprobe.exe";
    ASSERT_TRUE(CopyFileA(FixturePath("cmdprobe.exe").c_str(), probe.c_str(), FALSE));
    const std::string after = File("after.txt");
    Entry("{A}", probe, "2,0 600000");
    Entry("{A}", after, "0");
    m_machine.programWaitMs = 300;
    const DWORD started = GetTickCount();
    EXPECT_EQ(Run(), 0u);
    EXPECT_LT(GetTickCount() - started, 60000u);
    EXPECT_FALSE(Exists(after));
    // The program is left running; end it so that the folder can go.
    system("taskkill /f /im cmdprobe.exe >nul 2>&1");
}

// A list written by another hand may hold any length: a command line past the launcher's limit is
// refused, never cut, as a script's program is; its entry is handled all the same.
TEST_F(CleanUpRun, AProgramWhoseCommandLineIsTooLongIsNotRun)
{
    const std::string probe = Place(m_root, "cmdprobe.exe", "probe", "cmdprobe.exe");
    const std::string output = m_root + "\\probe\\cmdprobe.out";
    // "\"<probe>\" 0 <padding>" of exactly this many characters.
    for (const auto& [length, runs] : {std::pair{size_t{1024}, true}, std::pair{size_t{1025}, false}}) {
        SCOPED_TRACE(length);
        DeleteFileA(output.c_str());
        const std::string arguments = "0 " + std::string(length - probe.size() - 5, 'a');
        Entry("{A}", probe, ("2," + arguments).c_str());
        EXPECT_EQ(Run(), 0u);
        EXPECT_EQ(Exists(output), runs);
        EXPECT_FALSE(Exists(m_list));
        Fake().Add(kService, m_machine.modulePath + " -cleanup -nolog");
    }
}

TEST_F(CleanUpRun, AListOfBinaryJunkEndsTheRunCleanly)
{
    {
        std::ofstream junk(m_list, std::ios::binary);
        for (unsigned i = 0; i < 40000; ++i)
            junk.put(static_cast<char>((i * 7919u) >> 3));
    }
    EXPECT_EQ(Run(), 0u);
    EXPECT_FALSE(Exists(m_list));
    EXPECT_TRUE(Fake().services[kService].deleted);
}

TEST_F(CleanUpRun, TenThousandEntriesAreCarriedOutInOneRun)
{
    std::string lines;
    for (int i = 0; i < 10000; ++i)
        lines += m_root + "\\missing\\" + std::to_string(i) + ".txt=0" + '\0';
    const std::string last = File("last.txt");
    lines += last + "=0" + '\0';
    ASSERT_TRUE(WritePrivateProfileSectionA("{MANY}", lines.c_str(), m_list.c_str()));
    Forget(m_list);
    EXPECT_EQ(Run(), 0u);
    EXPECT_FALSE(Exists(last));
    EXPECT_FALSE(Exists(m_list));
}

// A machine that ran many products carries a list of many sections: each is carried out in one
// reading of the list. A name given twice runs once, as the profile functions read it (its first
// section), and what only its second section holds is not run.
TEST_F(CleanUpRun, ThousandsOfSectionsAreCarriedOutAndATwiceNamedOneOnce)
{
    std::string text = "[{TWICE}]\r\n" + File("first.txt") + "=0\r\n";
    for (int i = 0; i < 5000; ++i)
        text +=
            "[{P" + std::to_string(i) + "}]\r\n" + m_root + "\\missing\\" + std::to_string(i) + ".txt=0\r\n";
    const std::string onlySecond = File("second.txt");
    const std::string last = File("last.txt");
    text += "[{twice}]\r\n" + onlySecond + "=0\r\n[{LAST}]\r\n" + last + "=0\r\n";
    std::ofstream(m_list, std::ios::binary) << text;
    EXPECT_EQ(Run(), 0u);
    EXPECT_FALSE(Exists(m_root + "\\first.txt"));
    EXPECT_FALSE(Exists(last));
    EXPECT_TRUE(Exists(onlySecond));
    EXPECT_FALSE(Exists(m_list));
}

// A list an editor saved in UTF-16 is carried out as the profile functions read it. A line with text
// the code page lacks cannot be carried out by name: the rest is, and the list as it was stays beside
// the machine-wide list for support (the service's folder goes with the service).
TEST_F(CleanUpRun, AListSavedInUtf16IsCarriedOut)
{
    for (const bool foreignText : {false, true}) {
        VnTest::FakeServiceTable();
        Fake().Add(kService, m_machine.modulePath + " -cleanup -nolog");
        const std::string file = File("gone.txt");
        const std::wstring text =
            L"\xFEFF[{A}]\r\n" + VnToWide(file, CP_ACP) + L"=0\r\n" +
            (foreignText ? VnToWide(m_root, CP_ACP) + L"\\\x041C\x0438\x0440=0\r\n" : L"");
        std::ofstream(m_list, std::ios::binary)
            .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
        EXPECT_EQ(Run(), 0u) << foreignText;
        EXPECT_FALSE(Exists(file)) << foreignText;
        EXPECT_FALSE(Exists(m_list)) << foreignText;
        EXPECT_TRUE(Fake().services[kService].deleted) << foreignText;
        std::ifstream kept(m_list + ".unreadable", std::ios::binary);
        const std::string setAside((std::istreambuf_iterator<char>(kept)), {});
        EXPECT_EQ(setAside, foreignText
                                ? std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2)
                                : std::string());
    }
}

// A list another process holds open without sharing (a backup agent) cannot be read: it stays whole,
// with the service, for the next start instead of going unread with its entries.
TEST_F(CleanUpRun, AListThatCannotBeReadStaysForTheNextStart)
{
    const std::string file = File("kept.txt");
    Entry("{A}", file, "0");
    {
        CHandle held(CreateFileA(m_list.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(Run(TRUE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(Exists(m_list));
    EXPECT_FALSE(Fake().services[kService].deleted);
}

// Another engine run holds the list past the bound: the run touches nothing, and the service stays
// to run the whole list at the next start.
TEST_F(CleanUpRun, AListHeldByAnotherProcessIsLeftWholeForTheNextStart)
{
    const std::string file = File("kept.txt");
    Entry("{A}", file, "0");
    {
        const VnTest::CListHolder holder;
        CCleanUp* list = nullptr;
        ASSERT_TRUE(CreateCleanUp(m_list.c_str(), &list));
        list->SetMachine(m_machine);
        list->SetMutexWait({50, 200});
        EXPECT_EQ(list->CleanUp(TRUE), static_cast<DWORD>(ERROR_TIMEOUT));
        list->Release();
    }
    EXPECT_TRUE(Exists(file));
    EXPECT_EQ(Lines(m_list, "{A}"), file + "=0");
    EXPECT_FALSE(Fake().services[kService].deleted);
    EXPECT_TRUE(Exists(m_machine.modulePath));
}

TEST_F(CleanUpRun, WithdrawingAnItemTakesItFromEverySection)
{
    Entry("{A}", "C:\\Common\\Installer", "1");
    Entry("{A}", "C:\\keep.txt", "0");
    Entry("{B}", "c:\\common\\INSTALLER", "1");
    CCleanUp* list = nullptr;
    ASSERT_TRUE(CreateCleanUp(m_list.c_str(), &list));
    EXPECT_EQ(list->WithdrawItem("C:\\Common\\Installer"), 0u);
    list->Release();
    EXPECT_EQ(Lines(m_list, "{A}"), "C:\\keep.txt=0");
    EXPECT_EQ(Lines(m_list, "{B}"), "");
}

// A reinstallation before the restart: the uninstallation's deletions must not take away what
// the install put back, whoever queued them, nor anything inside a folder it placed whole;
// everything else stays as it was, byte for byte.
TEST_F(CleanUpRun, AnInstallationWithdrawsTheDeletionsOfWhatItInstalled)
{
    const std::string before = "[{A}]\r\n"
                               "C:\\Products\\A\\vermod\\2,0,0,0\\vermod.dll=0\r\n"
                               "c:/products/a/VERMOD\\=0\r\n"
                               "C:\\Products\\AB=1\r\n"
                               "C:\\Products\\A\\old.dll=0\r\n"
                               "[{B}]\r\n"
                               "C:\\Products\\A=1\r\n"
                               "C:\\Products\\A\\tool.exe=2,/unregister\r\n"
                               "C:\\Products\\B\\b.dll=0\r\n"
                               "[{C}]\r\n"
                               "C:\\Products\\C\\c.dll=0\r\n"
                               "C:\\Products\\C\\data\\cache\\x.tmp=0\r\n"
                               "C:\\Products\\C\\database=1\r\n"
                               "C:\\Products\\C\\data=1\r\n";
    std::ofstream(m_list, std::ios::binary) << before;
    Forget(m_list);
    CCleanUp* list = nullptr;
    ASSERT_TRUE(CreateCleanUp(m_list.c_str(), &list));
    const std::vector<std::string> installed = {"C:\\Products\\A\\vermod\\2,0,0,0\\vermod.dll",
                                                "C:\\Products\\A\\tool.exe", "C:\\Products\\D\\d.dll",
                                                "C:\\Products\\C\\Data"};
    EXPECT_EQ(list->WithdrawDeletionsOf(installed), 0u);
    list->Release();
    Forget(m_list);
    std::ifstream read(m_list, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, "[{A}]\r\n"
                     "C:\\Products\\AB=1\r\n"
                     "C:\\Products\\A\\old.dll=0\r\n"
                     "[{B}]\r\n"
                     "C:\\Products\\A\\tool.exe=2,/unregister\r\n"
                     "C:\\Products\\B\\b.dll=0\r\n"
                     "[{C}]\r\n"
                     "C:\\Products\\C\\c.dll=0\r\n"
                     "C:\\Products\\C\\database=1\r\n");
}

// What a reinstallation wrote into since its start counts, deep in a folder too; what it left alone,
// program entries and other products' sections stay.
TEST_F(CleanUpRun, AReinstallationWithdrawsItsProductsDeletionsOfWhatItWroteInto)
{
    const std::string data = m_root + "\\Data";
    for (const char* folder : {"\\Data", "\\Data\\license", "\\Data\\cache", "\\Data\\cache\\deep"})
        ASSERT_TRUE(CreateDirectoryA((m_root + folder).c_str(), nullptr));
    for (const char* file : {"\\Data\\old.bin", "\\Data\\cache\\deep\\old.bin"})
        std::ofstream(m_root + file) << "before";
    // Everything so far counts as made before the run.
    FILETIME runStart{};
    GetSystemTimeAsFileTime(&runStart);
    ULARGE_INTEGER earlier{{runStart.dwLowDateTime, runStart.dwHighDateTime}};
    earlier.QuadPart -= 36000000000ULL;
    const FILETIME before{earlier.LowPart, earlier.HighPart};
    for (const char* item : {"\\Data", "\\Data\\license", "\\Data\\cache", "\\Data\\cache\\deep",
                             "\\Data\\old.bin", "\\Data\\cache\\deep\\old.bin"}) {
        CHandle handle(CreateFileA((m_root + item).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(handle) << item;
        ASSERT_TRUE(SetFileTime(handle.Get(), &before, &before, &before)) << item;
    }
    std::ofstream(m_root + "\\Data\\cache\\deep\\new.bin") << "after";
    std::ofstream(m_list, std::ios::binary) << "[{A}]\r\n"
                                            << data << "\\cache=1\r\n"
                                            << data << "\\license=1\r\n"
                                            << data << "\\old.bin=0\r\n"
                                            << data << "\\cache\\deep\\new.bin=2,/x\r\n"
                                            << "[{B}]\r\n"
                                            << data << "\\cache=1\r\n";
    Forget(m_list);
    CCleanUp* list = nullptr;
    ASSERT_TRUE(CreateCleanUp(m_list.c_str(), &list));
    EXPECT_EQ(list->WithdrawDeletionsChangedSince("{a}", runStart), 0u);
    list->Release();
    Forget(m_list);
    std::ifstream read(m_list, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, "[{A}]\r\n" + data + "\\license=1\r\n" + data + "\\old.bin=0\r\n" + data +
                         "\\cache\\deep\\new.bin=2,/x\r\n[{B}]\r\n" + data + "\\cache=1\r\n");
}

// A reinstallation between two starts withdraws the deletions of what it placed, and of what it wrote
// into, from every list still to be carried out: the list of a run that ended before it handed it over,
// and one the cleanup service took over and did not finish (it was killed). Carried out later, the old
// uninstallation's entries would take the reinstalled product's files away. Such a list joins the
// machine-wide one; a taken-over list is older than the entries recorded since, which keep their value.
TEST_F(CleanUpRun, AReinstallationWithdrawsFromEveryListStillToBeCarriedOut)
{
    std::string installer;
    ASSERT_TRUE(GetInstallerFolder(installer));
    ASSERT_EQ(CreateDirectoryPath(installer.c_str()), 0);
    const std::string machineWide = installer + "\\cleanup.ini";
    const std::string tool = m_root + "\\tool.exe";
    const struct
    {
        const char* what;
        std::string list;
        const char* toolValue;
    } cases[] = {
        {"taken over by the service", m_serviceFolder + "\\04711cleanup.ini", "2,/new"},
        {"of a run that ended", installer + "\\{5E1F0C2A-0000-4000-8000-00000000DEAD}.ini", "2,/old"},
    };
    for (const auto& c : cases) {
        const std::string placed = File("product\\placed.dll");
        const std::string old = File("old\\old.dll");
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER at{{now.dwLowDateTime, now.dwHighDateTime}};
        at.QuadPart -= 36000000000ULL;
        const FILETIME hourAgo{at.LowPart, at.HighPart};
        at.QuadPart += 18000000000ULL;
        const FILETIME runStart{at.LowPart, at.HighPart};
        for (const std::string& item : {old, std::string(VnPath::Parent(old))}) {
            CHandle handle(CreateFileA(item.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            ASSERT_TRUE(SetFileTime(handle.Get(), &hourAgo, &hourAgo, &hourAgo)) << item;
        }
        const std::string written = File("data\\new.bin");
        std::ofstream(c.list, std::ios::binary) << "[{A}]\r\n"
                                                << placed << "=0\r\n"
                                                << m_root << "\\data=1\r\n"
                                                << old << "=0\r\n"
                                                << tool << "=2,/old\r\n";
        std::ofstream(machineWide, std::ios::binary) << "[{A}]\r\n" << tool << "=2,/new\r\n";
        Forget(c.list);
        Forget(machineWide);
        VnCleanUpMachine machine = m_machine;
        machine.programData = m_root;
        CCleanUp* list = nullptr;
        ASSERT_TRUE(CreateCleanUp(nullptr, &list));
        list->SetMachine(machine);
        EXPECT_EQ(list->WithdrawDeletionsChangedSince("{A}", runStart), 0u) << c.what;
        EXPECT_EQ(list->WithdrawDeletionsOf({placed}), 0u) << c.what;
        EXPECT_FALSE(Exists(c.list)) << c.what;
        EXPECT_EQ(Lines(machineWide, "{A}"), tool + "=" + c.toolValue + "|" + old + "=0") << c.what;
        EXPECT_EQ(list->CleanUp(FALSE), 0u) << c.what;
        list->Release();
        EXPECT_TRUE(Exists(placed)) << c.what;
        EXPECT_TRUE(Exists(written)) << c.what;
        EXPECT_FALSE(Exists(old)) << c.what;
        EXPECT_FALSE(Exists(machineWide)) << c.what;
        EXPECT_EQ(ListsBesideTheService(), 0) << c.what;
        Forget(machineWide);
        DeleteMatchingFiles(machineWide.c_str(), FALSE);
        DeleteMatchingFiles(c.list.c_str(), FALSE);
    }
}

// Whoever else may write into the folder may also set the times of what they put there: what they
// made or touched spares no deletion. Wine reports every item as the running user's, with no write
// for others, so owners and lists come through the machine's reader.
std::string g_writtenSddl;

DWORD WrittenAs(const std::wstring&, std::vector<BYTE>& descriptor)
{
    descriptor = VnTest::DescriptorOfSddl(g_writtenSddl.c_str());
    return descriptor.empty() ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

TEST_F(CleanUpRun, WhatAnotherAccountMayWriteSparesNoDeletion)
{
    const struct
    {
        const char* sddl;
        bool withdrawn;
    } cases[] = {
        {"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)", true},
        {"O:SYD:P(A;;FA;;;SY)", true},
        {"O:S-1-5-21-1004336348-1177238915-682003330-1001D:P(A;;FA;;;SY)", false},
        // Users may modify it, or (as ProgramData passes on to folders) add files and set times.
        {"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;BU)", false},
        {"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;CI;0x116;;;BU)", false},
    };
    const std::string data = m_root + "\\Data";
    for (const auto& c : cases) {
        DeleteDirectoryTree(data.c_str(), TRUE);
        ASSERT_TRUE(CreateDirectoryA(data.c_str(), nullptr));
        std::ofstream(data + "\\new.bin") << "written after the run began";
        std::ofstream(m_list, std::ios::binary) << "[{A}]\r\n" << data << "=1\r\n";
        Forget(m_list);
        g_writtenSddl = c.sddl;
        const VnReadSecurityFn previous = VnSetReadSecurity(WrittenAs);
        FILETIME hourAgo{};
        GetSystemTimeAsFileTime(&hourAgo);
        ULARGE_INTEGER earlier{{hourAgo.dwLowDateTime, hourAgo.dwHighDateTime}};
        earlier.QuadPart -= 36000000000ULL;
        hourAgo = {earlier.LowPart, earlier.HighPart};
        CCleanUp* list = nullptr;
        ASSERT_TRUE(CreateCleanUp(m_list.c_str(), &list));
        list->SetMachine(m_machine);
        EXPECT_EQ(list->WithdrawDeletionsChangedSince("{A}", hourAgo), 0u);
        list->Release();
        VnSetReadSecurity(previous);
        EXPECT_EQ(Lines(m_list, "{A}"), c.withdrawn ? "" : data + "=1") << c.sddl;
    }
}
} // namespace
