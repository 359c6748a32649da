// Setting up the cleanup service, against a played service manager (support/FakeServiceManager.h)
// and real folders: Wine's manager keeps no dependencies and cannot be made to show a running
// cleanup service at will.
#include "cleanup/CleanUp.h"
#include "cleanup/CleanupServiceSetup.h"
#include "cleanup/CleanUpServiceText.h"

#include "platform/FilePrimitives.h"
#include "platform/Handles.h"
#include "platform/Path.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"
#include "support/FakeServiceManager.h"
#include "support/ListHolder.h"
#include "support/ScriptFile.h"
#include "support/SecurityView.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

using namespace VnCleanUpServiceText;
using VnTest::Fake;
using VnTest::FixturePath;

// One row of the role decision: a service found in the manager, and the role a run must give it.
struct RoleCase
{
    // The service's command line as the manager reports it; the executable and any list argument
    // are read from it.
    const char* command;
    // Whether the command's executable is present on disk.
    bool exists;
    // The service's current state; running and start-pending both count as running.
    DWORD state;
    ServiceRole role;
    // Whether only SYSTEM and Administrators may write the executable's folder. It defaults to
    // true, so only the row that clears it tests a folder that others may write.
    bool adminOnly = true;
};

// Parameterized fixture with no state of its own. Each row of the instantiation below runs once.
class ServiceRoles : public ::testing::TestWithParam<RoleCase>
{
};

TEST_P(ServiceRoles, DecideWhatARunDoesWithAFoundService)
{
    const RoleCase& c = GetParam();
    // RoleOf gets the found service and the list and ProgramData paths the run works with. The
    // message names the command and the flag, so a failing row can be told apart from the others.
    EXPECT_EQ(RoleOf({c.command, c.exists, c.state, c.adminOnly}, "C:\\Common\\Installer\\cleanup.ini",
                     "C:\\ProgramData"),
              c.role)
        << c.command << " " << c.adminOnly;
}

// Rows whose executable lies under ProgramData in a VnInstTemp folder and is stopped come out
// Live, quoted or not. A list argument naming another file gives OtherList even when the
// executable is gone. A list argument naming this list in other letter case gives Live even
// outside a VnInstTemp folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceRoles,
    ::testing::Values(RoleCase{"C:\\ProgramData\\VnInstTemp1\\vninst.exe -cleanup -nolog", true,
                               SERVICE_STOPPED, ServiceRole::Live},
                      RoleCase{"\"C:\\ProgramData\\VnInstTemp 1\\vninst.exe\" -cleanup", true,
                               SERVICE_STOPPED, ServiceRole::Live},
                      // An earlier engine's folder that users may write: its program is not run again.
                      RoleCase{"C:\\ProgramData\\VnInstTemp1\\vninst.exe -cleanup -nolog", true,
                               SERVICE_STOPPED, ServiceRole::Orphan, false},
                      RoleCase{"C:\\ProgramData\\VnInstTemp1\\vninst.exe -cleanup", false, SERVICE_STOPPED,
                               ServiceRole::Orphan},
                      RoleCase{"C:\\Elsewhere\\vninst.exe -cleanup", true, SERVICE_STOPPED,
                               ServiceRole::Orphan},
                      // The process is there: it has taken its list over and will not see what is added now.
                      RoleCase{"C:\\ProgramData\\VnInstTemp1\\vninst.exe -cleanup", true, SERVICE_RUNNING,
                               ServiceRole::Running},
                      RoleCase{"C:\\ProgramData\\VnInstTemp1\\vninst.exe -cleanup", true,
                               SERVICE_START_PENDING, ServiceRole::Running},
                      RoleCase{"C:\\ProgramData\\X\\vninst.exe -cleanup D:\\other.INI", false,
                               SERVICE_STOPPED, ServiceRole::OtherList},
                      RoleCase{"C:\\ProgramData\\X\\vninst.exe -cleanup C:\\COMMON\\Installer\\cleanup.ini",
                               true, SERVICE_STOPPED, ServiceRole::Live}));

TEST(CleanUpServiceText, NamesCommandsAndExecutables)
{
    // RandomPart pads the first number to six digits and the second to four, and a longer number
    // keeps all its digits: 42 and 7 give 000042 and 0007.
    EXPECT_EQ(RandomPart(42, 7), "0000420007");
    EXPECT_EQ(RandomPart(1234567, 1733501234), "12345671733501234");
    // The service name is the random part followed by the fixed suffix; the display name puts the
    // random part in parentheses after a fixed title.
    EXPECT_EQ(ServiceName("0000420007"), "0000420007vninstcleanup");
    EXPECT_EQ(DisplayName("0000420007"), "Varnex Application Installer Cleanup (0000420007)");
    // Command appends the two switches and quotes the executable only when its path holds a space.
    EXPECT_EQ(Command("C:\\ProgramData\\VnInstTemp1\\vninst.exe"),
              "C:\\ProgramData\\VnInstTemp1\\vninst.exe -cleanup -nolog");
    EXPECT_EQ(Command("C:\\Program Data\\T\\vninst.exe"),
              "\"C:\\Program Data\\T\\vninst.exe\" -cleanup -nolog");

    // A quoted executable ends at the closing quote and an unquoted one at the first space or tab.
    // An unterminated quote takes the rest of the text.
    EXPECT_EQ(ExecutableOfCommand("\"C:\\a b\\v.exe\" -cleanup"), "C:\\a b\\v.exe");
    EXPECT_EQ(ExecutableOfCommand("C:\\a\\v.exe\t-cleanup"), "C:\\a\\v.exe");
    EXPECT_EQ(ExecutableOfCommand("\"C:\\unterminated"), "C:\\unterminated");
    // For the guard's command, quotes are stripped. An unquoted path runs to its .exe ending,
    // matched in any case, and a .exe inside a folder name does not end it.
    EXPECT_EQ(GuardExecutableOfCommand("\"C:\\P F\\vnxgrd.exe\" /service"), "C:\\P F\\vnxgrd.exe");
    EXPECT_EQ(GuardExecutableOfCommand("C:\\a.exe.d\\vnxgrd.EXE -x"), "C:\\a.exe.d\\vnxgrd.EXE");

    // The service name is read back from the digits after VnInstTemp in the executable's folder.
    // Forward slashes work too, and a folder without that prefix gives an empty name.
    EXPECT_EQ(ServiceNameOfExecutable("C:\\ProgramData\\VnInstTemp0000420007\\vninst.exe"),
              "0000420007vninstcleanup");
    EXPECT_EQ(ServiceNameOfExecutable("C:/ProgramData/VnInstTemp77/vninst.exe"), "77vninstcleanup");
    EXPECT_EQ(ServiceNameOfExecutable("C:\\Program Files\\Varnex\\vninst.exe"), "");
    // The suffix is matched without regard to letter case.
    EXPECT_TRUE(IsCleanUpServiceName("0000420007VnInstCleanup"));
    EXPECT_FALSE(IsCleanUpServiceName("vnxgrd"));
}

// A machine of folders under the test's own: ProgramData, the list and the running engine.
class CleanUpServiceSetup : public ::testing::Test
{
protected:
    // Builds a fresh machine for each test: a ProgramData folder, a list with one entry and a
    // running engine, all under the test's own folder.
    void SetUp() override
    {
        m_root = VnTest::TestFolderPath("cleansvc", false);
        // Removes whatever an earlier run of the test left behind.
        ASSERT_TRUE(VnTest::RecreateFolder(m_root));
        m_programData = m_root + "\\ProgramData";
        m_list = m_root + "\\cleanup.ini";
        m_engine = m_root + "\\vninst.exe";
        // The running engine is the engine100 fixture, so a service carrying engine99 counts as
        // older.
        ASSERT_TRUE(CopyFileA(FixturePath("engine100.exe").c_str(), m_engine.c_str(), FALSE));
        // The list file must exist; a run given a missing list does nothing.
        ASSERT_TRUE(WritePrivateProfileStringA("app", "C:\\gone.txt", "0", m_list.c_str()));
        // Null section, key and value flush the profile cache, so the entry is on disk before the
        // run reads the file.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, m_list.c_str());
        // Points the machine at the fake table. The tests with loops call FakeServiceTable alone
        // to begin each case on a fresh table.
        m_machine.win32 = &VnTest::FakeServiceTable();
        m_machine.programData = m_programData;
        m_machine.modulePath = m_engine;
    }
    // Removes the ProgramData copies along with the list and the engine.
    void TearDown() override { DeleteDirectoryTree(m_root.c_str(), TRUE); }

    // One full setup run, as an engine would make it on its own list. It returns 0 or the Win32
    // error the run reports.
    DWORD SetUpService(const std::string& listFile)
    {
        CCleanUp* list = nullptr;
        EXPECT_TRUE(CreateCleanUp(listFile.c_str(), &list));
        list->SetMachine(m_machine);
        const DWORD result = list->SetCleaupIfRequired();
        // Released before returning, so each call drops the object it created.
        list->Release();
        return result;
    }
    // A service as an earlier engine left it: its copy under ProgramData, or none.
    std::string Existing(const std::string& name, const char* fixture)
    {
        // The folder is named the way ServiceNameOfExecutable reads it back, so this service and
        // its folder belong together.
        const std::string folder = m_programData + "\\VnInstTemp" + name;
        EXPECT_EQ(CreateDirectoryPath(folder.c_str()), 0);
        const std::string executable = folder + "\\vninst.exe";
        // With no fixture the folder stays empty, and the service's executable is missing.
        if (fixture) {
            EXPECT_TRUE(CopyFileA(FixturePath(fixture).c_str(), executable.c_str(), FALSE));
        }
        // Registered with the same command text that Command produces for a new service.
        Fake().Add(name + "vninstcleanup", executable + " -cleanup -nolog");
        return executable;
    }
    // The services registered by the run, not those it found.
    std::vector<VnTest::FakeService> Created() const
    {
        // A service counts as created only if the fake recorded a Create call for its name.
        // Services placed with Add are left out.
        std::vector<VnTest::FakeService> created;
        for (const auto& [name, service] : Fake().services)
            if (Fake().Count("Create " + name))
                created.push_back(service);
        return created;
    }
    static std::string Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_root, m_programData, m_list, m_engine;
    VnCleanUpMachine m_machine;
};

TEST_F(CleanUpServiceSetup, WithoutAListNothingIsRegistered)
{
    // With no list file the run returns 0 and makes no call to the manager, not even an
    // enumeration.
    EXPECT_EQ(SetUpService(m_root + "\\missing.ini"), 0u);
    EXPECT_TRUE(Fake().calls.empty());
}

// Runs that end together would each find no service and register one: the setup is done under the
// list's mutex, and a run that cannot get it registers nothing.
TEST_F(CleanUpServiceSetup, TheSetupWaitsForTheListAndRegistersNothingWithoutIt)
{
    CCleanUp* list = nullptr;
    ASSERT_TRUE(CreateCleanUp(m_list.c_str(), &list));
    list->SetMachine(m_machine);
    // Sets how the run waits for the list's mutex, so the held case ends in ERROR_TIMEOUT.
    list->SetMutexWait({50, 200});
    {
        // Holds the list's mutex until the end of this block.
        const VnTest::CListHolder holder;
        EXPECT_EQ(list->SetCleaupIfRequired(), static_cast<DWORD>(ERROR_TIMEOUT));
    }
    EXPECT_TRUE(Created().empty());
    // Once the holder is gone the same object can run again, and it registers exactly one service.
    EXPECT_EQ(list->SetCleaupIfRequired(), 0u);
    EXPECT_EQ(Created().size(), 1u);
    list->Release();
}

TEST_F(CleanUpServiceSetup, ANewServiceRunsACopyOfTheEngineFromAFolderOfItsOwn)
{
    ASSERT_EQ(SetUpService(m_list), 0u);
    const std::vector<VnTest::FakeService> created = Created();
    ASSERT_EQ(created.size(), 1u);
    const VnTest::FakeService& service = created[0];
    ASSERT_TRUE(service.name.ends_with("vninstcleanup")) << service.name;
    // Strips the 13-character suffix, leaving the random part.
    const std::string randomPart = service.name.substr(0, service.name.size() - 13);
    // Six padded digits plus ten digits of seconds give 16 characters.
    EXPECT_EQ(randomPart.size(), 16u) << "six random digits and the time in seconds";
    const std::string executable = m_programData + "\\VnInstTemp" + randomPart + "\\vninst.exe";
    EXPECT_EQ(service.binaryPath, executable + " -cleanup -nolog");
    EXPECT_EQ(service.displayName, "Varnex Application Installer Cleanup (" + randomPart + ")");
    EXPECT_EQ(service.serviceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(service.startType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(service.errorControl, static_cast<DWORD>(SERVICE_ERROR_IGNORE));
    // A null start name makes the manager run the service as LocalSystem.
    EXPECT_FALSE(service.startName) << "LocalSystem";
    // With no guard service registered, the new service depends on nothing.
    EXPECT_TRUE(service.dependencies.empty());
    EXPECT_EQ(Bytes(executable), Bytes(m_engine));
    // Every handle the run opened on the fake table was closed again.
    EXPECT_EQ(Fake().openHandles, 0);
}

TEST_F(CleanUpServiceSetup, TheTrustServiceBecomesADependencyOnlyWhenItsExecutableIsThere)
{
    for (bool present : {true, false}) {
        // Starts each case on a fresh table, so the first case's service is not counted in the
        // second.
        VnTest::FakeServiceTable();
        // When absent, the guard's command names a file that is never created.
        const std::string guard = m_root + (present ? "\\vnxgrd.exe" : "\\absent.exe");
        if (present) {
            ASSERT_TRUE(CopyFileA(m_engine.c_str(), guard.c_str(), FALSE));
        }
        // The guard's command is quoted, so GuardExecutableOfCommand must strip the quotes to find
        // the file.
        Fake().Add("vnxgrd", "\"" + guard + "\" /service");
        ASSERT_EQ(SetUpService(m_list), 0u);
        const std::vector<VnTest::FakeService> created = Created();
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].dependencies,
                  present ? std::vector<std::string>{"vnxgrd"} : std::vector<std::string>{})
            << present;
    }
}

TEST_F(CleanUpServiceSetup, AnOrphanGoesWithItsExecutableAndANewServiceTakesItsPlace)
{
    // Orphan 11 has its executable outside ProgramData. Orphan 22 has its folder but no
    // executable, so both fall outside the Live rows.
    const std::string elsewhere = m_root + "\\old\\vninst.exe";
    ASSERT_EQ(CreateDirectoryPath((m_root + "\\old").c_str()), 0);
    ASSERT_TRUE(CopyFileA(m_engine.c_str(), elsewhere.c_str(), FALSE));
    Fake().Add("11vninstcleanup", elsewhere + " -cleanup -nolog");
    Existing("22", nullptr);

    ASSERT_EQ(SetUpService(m_list), 0u);
    EXPECT_TRUE(Fake().services["11vninstcleanup"].deleted);
    EXPECT_TRUE(Fake().services["22vninstcleanup"].deleted);
    // The copy outside ProgramData is deleted along with its service.
    EXPECT_FALSE(VnTest::Exists(elsewhere));
    EXPECT_EQ(Created().size(), 1u);
}

TEST_F(CleanUpServiceSetup, ALiveServiceIsKeptAndGetsTheNewerEngine)
{
    struct
    {
        const char* theirs;
        const char* expected;
    } cases[] = {{"engine99.exe", "engine100.exe"}, {"engine100.exe", "engine100.exe"}};
    for (const auto& c : cases) {
        VnTest::FakeServiceTable();
        const std::string executable = Existing("33", c.theirs);
        ASSERT_EQ(SetUpService(m_list), 0u);
        EXPECT_TRUE(Created().empty());
        EXPECT_FALSE(Fake().services["33vninstcleanup"].deleted);
        EXPECT_EQ(Bytes(executable), Bytes(FixturePath(c.expected))) << c.theirs;
        // Clears ProgramData, so the next case starts without the folder.
        DeleteDirectoryTree(m_programData.c_str(), TRUE);
    }
}

// Wine reports every file as the running user's, with no write for others: the owner and access list
// an earlier engine's folder has on Windows come through the reader of the write-access judge. The
// levels above the service's folder are the system's.
std::string g_serviceSddl;
// Wide form of the service's folder, compared as a prefix without regard to case.
std::wstring g_serviceFolder;

// Stands in as the write judge's reader. Paths under the service folder get the case's descriptor
// and every other path gets the fixed one. An SDDL that does not convert gives
// ERROR_INVALID_PARAMETER.
DWORD ServiceFolderSecurity(const std::wstring& path, std::vector<BYTE>& descriptor)
{
    const bool inFolder = _wcsnicmp(path.c_str(), g_serviceFolder.c_str(), g_serviceFolder.size()) == 0;
    const char* sddl = inFolder ? g_serviceSddl.c_str() : "O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)";
    descriptor = VnTest::DescriptorOfSddl(sddl);
    return descriptor.empty() ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// The service runs its program as LocalSystem at the next boot, beside whatever its folder holds: it is
// kept only where SYSTEM and Administrators alone may write; otherwise it goes and a new one is made.
TEST_F(CleanUpServiceSetup, AServiceIsKeptOnlyWhereSystemAndAdministratorsAloneMayWrite)
{
    const struct
    {
        const char* sddl;
        bool live;
    } cases[] = {
        {"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
        {"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)(A;OICIIO;FA;;;CO)", true},
        // A user who owns the folder may give themselves any access.
        {"O:S-1-5-21-1004336348-1177238915-682003330-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
        // What ProgramData passes on to a folder made without a list: Users may add files and folders.
        {"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FRFX;;;BU)(A;CIID;0x116;;;BU)", false},
        {"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", false},
        {"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)", false},
    };
    // Each case registers service 88 again on a fresh table, with a current copy, so only the
    // folder's access list decides its role.
    for (const auto& c : cases) {
        VnTest::FakeServiceTable();
        const std::string executable = Existing("88", "engine100.exe");
        g_serviceSddl = c.sddl;
        // If the conversion fails, the folder becomes "?", which matches no real path.
        g_serviceFolder = VnTryToWide(VnPath::Parent(executable), CP_ACP).value_or(L"?");
        // The previous reader is restored right after the run, so later tests read real security.
        const VnReadSecurityFn previous = VnSetReadSecurity(ServiceFolderSecurity);
        const DWORD result = SetUpService(m_list);
        VnSetReadSecurity(previous);

        EXPECT_EQ(result, 0u) << c.sddl;
        // The service is deleted exactly when its folder does not pass.
        EXPECT_EQ(Fake().services["88vninstcleanup"].deleted, !c.live) << c.sddl;
        // The executable stays either way; only the service registration goes.
        EXPECT_TRUE(VnTest::Exists(executable))
            << "a program where others may write is left, never deleted by name";
        const std::vector<VnTest::FakeService> created = Created();
        ASSERT_EQ(created.size(), c.live ? 0u : 1u) << c.sddl;
        if (!c.live) {
            // The replacement must not run from the folder that failed the check.
            EXPECT_EQ(created[0].binaryPath.find(std::string(VnPath::Parent(executable)) + "\\"),
                      std::string::npos);
        }
        DeleteDirectoryTree(m_programData.c_str(), TRUE);
    }
}

// Anyone who may create files in the folder could make the copy's name first, own the file, and change
// it before it takes the program's place.
TEST_F(CleanUpServiceSetup, ARefreshNeverWritesAFileThatWasThereBefore)
{
    // An older copy, so the run must refresh the executable.
    const std::string executable = Existing("33", "engine99.exe");
    // A file planted under the name a refresh could use for its copy.
    std::ofstream(executable + ".vnnew", std::ios::binary) << "planted";
    ASSERT_EQ(SetUpService(m_list), 0u);
    EXPECT_TRUE(Created().empty());
    EXPECT_EQ(Bytes(executable), Bytes(m_engine));
    EXPECT_EQ(Bytes(executable + ".vnnew"), "planted");
    // Counts every file whose name begins with the executable's path.
    int files = 0;
    WIN32_FIND_DATAA found;
    // CFindHandle closes the search when the test ends.
    CFindHandle search(FindFirstFileA((executable + "*").c_str(), &found));
    if (search)
        do
            ++files;
        while (FindNextFileA(search.Get(), &found));
    // Exactly two files remain: the refreshed executable and the untouched planted file.
    EXPECT_EQ(files, 2) << "no copy is left behind";
}

TEST_F(CleanUpServiceSetup, AnOlderEngineLeavesTheLiveServicesNewerCopy)
{
    // The running engine is made the older one before the service is found.
    ASSERT_TRUE(CopyFileA(FixturePath("engine99.exe").c_str(), m_engine.c_str(), FALSE));
    const std::string executable = Existing("44", "engine100.exe");
    ASSERT_EQ(SetUpService(m_list), 0u);
    EXPECT_TRUE(Created().empty());
    // The service's newer copy is left as it was, and no service is added.
    EXPECT_EQ(Bytes(executable), Bytes(FixturePath("engine100.exe")));
}

TEST_F(CleanUpServiceSetup, ARunningServiceHasTakenItsListOverSoTheListGetsAServiceOfItsOwn)
{
    Existing("55", "engine100.exe");
    // A running service keeps its registration, and the list gets a second service.
    Fake().services["55vninstcleanup"].state = SERVICE_RUNNING;
    ASSERT_EQ(SetUpService(m_list), 0u);
    EXPECT_FALSE(Fake().services["55vninstcleanup"].deleted);
    EXPECT_EQ(Created().size(), 1u);
}

TEST_F(CleanUpServiceSetup, AServiceOnItsWayOutDoesNotKeepTheListFromAServiceOfItsOwn)
{
    // Marked-for-delete and does-not-exist count as a service already gone, so a new one is made.
    // Access denied is returned, and nothing is registered.
    for (DWORD error : {ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_SERVICE_DOES_NOT_EXIST, ERROR_ACCESS_DENIED}) {
        VnTest::FakeServiceTable();
        Existing("77", "engine100.exe");
        Fake().services["77vninstcleanup"].openError = error;
        const DWORD result = SetUpService(m_list);
        if (error == ERROR_ACCESS_DENIED) {
            EXPECT_EQ(result, error);
            EXPECT_TRUE(Created().empty());
        } else {
            EXPECT_EQ(result, 0u) << error;
            EXPECT_EQ(Created().size(), 1u) << error;
        }
        DeleteDirectoryTree(m_programData.c_str(), TRUE);
    }
}

TEST_F(CleanUpServiceSetup, AServiceOfAnotherListIsLeftAlone)
{
    // The list argument names another file, so the service stays even though its executable's
    // folder was never made.
    Fake().Add("66vninstcleanup", "C:\\gone\\vninst.exe -cleanup D:\\other\\list.ini");
    ASSERT_EQ(SetUpService(m_list), 0u);
    EXPECT_FALSE(Fake().services["66vninstcleanup"].deleted);
    EXPECT_EQ(Created().size(), 1u);
}

// The folders the run asked for, the access list it gave each, and how many names to report taken
// (as if another account had made those folders first).
struct FolderCalls
{
    // Each folder path the run asked for, in call order.
    std::vector<std::string> paths;
    // The descriptor passed with each call, or an empty view when none was given.
    std::vector<VnTest::DescriptorView> given;
    // How many of the next calls report the name as already taken.
    int taken = 0;
};
// Shared with RecordingCreateFolder, since a plain function pointer cannot carry state.
FolderCalls g_folders;

// Records each request. While taken is above zero, it creates the folder without the given
// security and reports ERROR_ALREADY_EXISTS, as another account's folder would; after that it
// creates the folder as asked.
BOOL WINAPI RecordingCreateFolder(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    g_folders.paths.push_back(path);
    g_folders.given.push_back(security ? VnTest::ViewOf(security->lpSecurityDescriptor)
                                       : VnTest::DescriptorView());
    // Post-decrement: with taken at 3, calls one to three report a taken name and the fourth
    // creates the folder.
    if (g_folders.taken-- > 0) {
        CreateDirectoryA(path, nullptr);
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    return CreateDirectoryA(path, security);
}

// The LocalSystem service starts from its folder: the folder is made in the same call that gives it
// an access list of SYSTEM and Administrators only, and one that exists already (anyone may create
// folders under ProgramData) is never used.
TEST_F(CleanUpServiceSetup, TheServiceFolderIsMadeForSystemAndAdministratorsOnlyAndNeverTakenOver)
{
    g_folders = FolderCalls();
    // Three names taken, so the run must try a fourth.
    g_folders.taken = 3;
    m_machine.createFolder = RecordingCreateFolder;
    ASSERT_EQ(SetUpService(m_list), 0u);
    const std::vector<VnTest::FakeService> created = Created();
    ASSERT_EQ(created.size(), 1u);
    // Exactly one attempt per taken name plus the one that succeeded.
    ASSERT_EQ(g_folders.paths.size(), 4u);
    for (size_t i = 0; i < g_folders.paths.size(); ++i) {
        const VnTest::DescriptorView& given = g_folders.given[i];
        // Every attempt, taken or not, passed a protected list of SYSTEM then Administrators with
        // full access, inherited by files and subfolders.
        EXPECT_TRUE(given.daclProtected) << i;
        ASSERT_EQ(given.aces.size(), 2u) << i;
        EXPECT_EQ(given.aces[0].sid, VnTest::kSystemSid);
        EXPECT_EQ(given.aces[1].sid, VnTest::kAdministratorsSid);
        for (const VnTest::AceView& ace : given.aces) {
            EXPECT_EQ(ace.mask, static_cast<DWORD>(FILE_ALL_ACCESS));
            EXPECT_EQ(ace.flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        }
    }
    // None of the taken folders got a copy, and the command points into none of them.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(VnTest::Exists(g_folders.paths[i] + "\\vninst.exe")) << g_folders.paths[i];
        EXPECT_EQ(created[0].binaryPath.find(g_folders.paths[i] + "\\"), std::string::npos);
    }
    // The new service runs the copy in the fourth folder, and that copy exists.
    EXPECT_EQ(ExecutableOfCommand(created[0].binaryPath), g_folders.paths[3] + "\\vninst.exe");
    EXPECT_TRUE(VnTest::Exists(ExecutableOfCommand(created[0].binaryPath)));
    // Wine keeps one trace of the given list: the folder has no Everyone entry.
    EXPECT_FALSE(VnTest::ViewOfPath(g_folders.paths[3]).Grants(VnTest::kEveryoneSid));
}

TEST_F(CleanUpServiceSetup, FailuresOfTheManagerAreReturnedAndLeaveNoFolderBehind)
{
    // Enumeration failing ends the run with that error before anything is registered.
    Fake().enumError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(SetUpService(m_list), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Created().empty());

    VnTest::FakeServiceTable();
    // Creation failing is returned, and the folder made for the copy is removed again.
    Fake().createError = ERROR_INVALID_NAME;
    EXPECT_EQ(SetUpService(m_list), static_cast<DWORD>(ERROR_INVALID_NAME));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((m_programData + "\\VnInstTemp*").c_str(), &found);
    // The message names any VnInstTemp folder left behind.
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
}

// Security descriptors in memory: Wine gives a new file no Administrators entry and does not keep
// SE_DACL_PROTECTED, so what is written is looked at through the security functions' table.
struct CapturedSecurity
{
    // The self-relative descriptor handed out as the file's current security.
    std::vector<BYTE> given;
    // Control bits of the descriptor the code wrote, checked for SE_DACL_PROTECTED.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    // Account name of each entry of the written access list, in order.
    std::vector<std::string> accounts;
};
// Shared with GivenSecurity and CaptureSecurity, which are plain function pointers in the security
// table.
CapturedSecurity g_security;

// Builds the well-known SID in the caller's storage. The pointer stays valid only while that
// storage lives and is not reassigned.
PSID WellKnown(WELL_KNOWN_SID_TYPE type, std::vector<BYTE>& storage)
{
    storage.assign(SECURITY_MAX_SID_SIZE, 0);
    DWORD size = SECURITY_MAX_SID_SIZE;
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, storage.data(), &size));
    return storage.data();
}

// Gives the account name of the SID, or "?" when the lookup fails.
std::string AccountOf(PSID sid)
{
    char name[64] = {}, domain[64] = {};
    DWORD nameSize = sizeof(name), domainSize = sizeof(domain);
    SID_NAME_USE use;
    return LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use) ? name : "?";
}

// Stands in for getFileSecurity with the usual two calls. It reports the needed size first and
// fails with ERROR_INSUFFICIENT_BUFFER while the buffer is smaller.
BOOL WINAPI GivenSecurity(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR descriptor, DWORD size,
                          LPDWORD needed)
{
    *needed = static_cast<DWORD>(g_security.given.size());
    if (size < *needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(descriptor, g_security.given.data(), *needed);
    return TRUE;
}

// Stands in for setFileSecurity: it records the control bits and the account of each entry, and
// always reports success.
BOOL WINAPI CaptureSecurity(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR descriptor)
{
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &g_security.control, &revision);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    // A missing list leaves the recorded accounts empty.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(dacl, i, &ace);
        g_security.accounts.push_back(AccountOf(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
    }
    return TRUE;
}

TEST(CleanUpExecutableAccess, OnlySystemAndAdministratorsKeepTheirEntriesAndNothingIsInherited)
{
    // The current list grants Users full access and Everyone read, between SYSTEM and
    // Administrators. Only the two outer entries may survive.
    std::vector<BYTE> system, users, everyone, administrators;
    BYTE aclBytes[512];
    PACL acl = reinterpret_cast<PACL>(aclBytes);
    ASSERT_TRUE(InitializeAcl(acl, sizeof(aclBytes), ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, WellKnown(WinLocalSystemSid, system)));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, WellKnown(WinBuiltinUsersSid, users)));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ, WellKnown(WinWorldSid, everyone)));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL,
                                    WellKnown(WinBuiltinAdministratorsSid, administrators)));
    SECURITY_DESCRIPTOR absolute;
    ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE));
    DWORD size = 0;
    // The first call only reports the size the self-relative form needs.
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    g_security = CapturedSecurity();
    g_security.given.resize(size);
    ASSERT_TRUE(MakeSelfRelativeSD(&absolute, g_security.given.data(), &size));

    // Starts from the real table and replaces only the reading and writing of file security.
    VnSecurityFunctions functions = AdvapiSecurityFunctions();
    functions.getFileSecurity = GivenSecurity;
    functions.setFileSecurity = CaptureSecurity;
    ASSERT_EQ(VnRestrictToSystemAndAdministrators("C:\\any.exe", CLogger(), functions), 0u);
    // SYSTEM and Administrators remain, in that order, and the protected bit stops ProgramData's
    // entries from flowing in.
    EXPECT_EQ(g_security.accounts,
              (std::vector<std::string>{AccountOf(system.data()), AccountOf(administrators.data())}));
    EXPECT_TRUE(g_security.control & SE_DACL_PROTECTED);
}

TEST(CleanUpExecutableAccess, ARealFileLosesEveryOtherAccount)
{
    const std::string root = VnTest::TestFolderPath("cleanacl", false);
    ASSERT_TRUE(VnTest::RecreateFolder(root));
    const std::string file = root + "\\vninst.exe";
    ASSERT_TRUE(CopyFileA(FixturePath("engine100.exe").c_str(), file.c_str(), FALSE));
    // Uses the real security functions on a real file.
    ASSERT_EQ(VnRestrictToSystemAndAdministrators(file.c_str(), CLogger()), 0u);

    g_security = CapturedSecurity();
    DWORD needed = 0;
    // The first call only asks for the size.
    GetFileSecurityA(file.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> descriptor(needed);
    ASSERT_TRUE(
        GetFileSecurityA(file.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed));
    // Reused to list the accounts of the descriptor as the file now has it.
    CaptureSecurity(nullptr, 0, descriptor.data());
    std::vector<BYTE> system, administrators;
    // Ensures the loop below checks at least one entry.
    ASSERT_FALSE(g_security.accounts.empty());
    for (const std::string& account : g_security.accounts)
        EXPECT_TRUE(account == AccountOf(WellKnown(WinLocalSystemSid, system)) ||
                    account == AccountOf(WellKnown(WinBuiltinAdministratorsSid, administrators)))
            << account;
    // Clears the file's attributes before the tree is removed.
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteDirectoryTree(root.c_str(), TRUE);
}

} // namespace
