// "createservice" and "createservice2" against a service manager played as real Windows keeps it
// (FakeServiceManager.h): what reaches the manager, in which order, and what the lines return. What
// Wine's own manager shows is in ServiceManagerTest.cpp and the end-to-end suite.
#include "support/FakeServiceManager.h"

#include "app/VnInstModule.h"
#include "inf/InfFile.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"
#include "support/ScriptFile.h"
#include "support/ScriptFolderTest.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using VnTest::Fake;

class ServiceScript : public CInfFile
{
public:
    using CInfFile::_TakeBackFailedRun;
    using CInfFile::m_copiedFiles;
    using CInfFile::m_setupApi;
    using CInfFile::m_sleep;
    using CInfFile::m_win32;
};

// Wine's SetupAPI cuts fields at 511 characters (Windows reads 4096), so a field written
// "<length*c>" comes back as that many c's: the limits beyond 511 are met as on Windows.
class LongFieldApi : public CVnSetupAPI
{
public:
    BOOL GetStringField(PINFCONTEXT line, DWORD index, PSTR buffer, DWORD size, PDWORD required) override
    {
        char text[512] = {};
        unsigned length = 0;
        char fill = 0;
        if (!CVnSetupAPI::GetStringField(line, index, text, sizeof(text), nullptr) ||
            sscanf(text, "<%u*%c>", &length, &fill) != 2)
            return CVnSetupAPI::GetStringField(line, index, buffer, size, required);
        if (required)
            *required = length + 1;
        if (!buffer)
            return TRUE;
        if (size < length + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        memset(buffer, fill, length);
        buffer[length] = '\0';
        return TRUE;
    }
};

class ServiceCommand : public VnTest::ScriptFolderTest
{
protected:
    ServiceCommand() : ScriptFolderTest("vnsvc", false) {}
    void SetUp() override
    {
        VnModule().RunMode = RUNMODE_INSTALL;
        VnModule().VerifySignatures = FALSE;
        VnTest::ScriptFolderTest::SetUp();
        m_binary = Path("svc.exe");
        VnTest::WriteTextFile(m_binary, "MZ");
    }
    void TearDown() override
    {
        EXPECT_EQ(Fake().openHandles, 0) << "every service-manager handle is closed";
        m_inf = CVnPtr<ServiceScript>();
        VnModule().VerifySignatures = TRUE;
        VnModule().LongPath = false;
        VnTest::ScriptFolderTest::TearDown();
    }

    // Writes a script whose [Svc] section holds the lines, and opens an object on it.
    ServiceScript& Open(const std::string& lines, DWORD installType = VN_INSTALL)
    {
        std::string script =
            VnTest::WriteTextFile(Path("setup.inf"), VnTest::WithVersionHeader("[Svc]\r\n" + lines));
        m_inf = CVnPtr<ServiceScript>(new ServiceScript());
        EXPECT_TRUE(
            VnTest::InitScript(*m_inf.Get(), script, installType, "{TEST-SVC}", FALSE, m_cleanup.Get()));
        m_inf->m_setupApi = std::make_unique<LongFieldApi>();
        EXPECT_TRUE(m_inf->m_setupApi->Init());
        m_inf->m_win32 = &VnTest::FakeServiceTable();
        m_inf->m_sleep = VnTest::FakeSleep;
        return *m_inf.Get();
    }
    // What "createservice" registers for the test's binary.
    std::string ShortBinaryPath() const
    {
        char path[MAX_PATH] = {};
        EXPECT_NE(GetShortPathNameA(m_binary.c_str(), path, MAX_PATH), 0u);
        return path;
    }
    // The definition line for the test's binary, then the given fields.
    std::string Definition(const std::string& fields) const
    {
        return "\"" + m_binary + "\"=" + fields + "\r\n";
    }

    DWORD Install(const std::string& lines) { return Open(lines)._CreateService("Svc", VN_INSTALL); }
    DWORD Uninstall(const std::string& lines)
    {
        return Open(lines, VN_UNINSTALL)._CreateService("Svc", VN_UNINSTALL);
    }

    std::string m_binary;
    CVnPtr<ServiceScript> m_inf;
};

TEST_F(ServiceCommand, DefinitionLineCreatesTheServiceWithEveryField)
{
    ASSERT_EQ(Install(Definition("VnSvc,\"Varnex Svc\",983551,16,3,VnGroup,\"RpcSs#Tcpip\",\"NT "
                                 "AUTHORITY\\LocalService\"")),
              0u);
    const VnTest::FakeService& service = Fake().services.at("VnSvc");
    EXPECT_EQ(service.displayName, "Varnex Svc");
    EXPECT_EQ(service.access, 983551u);
    EXPECT_EQ(service.serviceType, 16u);
    EXPECT_EQ(service.startType, 3u);
    EXPECT_EQ(service.errorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(service.loadOrderGroup, "VnGroup");
    EXPECT_THAT(service.dependencies, ElementsAre("RpcSs", "Tcpip"));
    EXPECT_EQ(service.startName, "NT AUTHORITY\\LocalService");
    // Locked around the look-up and the creation; the service is not started.
    EXPECT_THAT(Fake().calls, ElementsAre("OpenSCManager", "Lock", "Open VnSvc", "Create VnSvc", "Unlock",
                                          "Close", "Close"));
}

TEST_F(ServiceCommand, EmptyFieldsTakeTheirDefaults)
{
    ASSERT_EQ(Install(Definition("VnSvc,\"Varnex Svc\"")), 0u);
    const VnTest::FakeService& service = Fake().services.at("VnSvc");
    EXPECT_EQ(service.access, static_cast<DWORD>(SERVICE_ALL_ACCESS));
    EXPECT_EQ(service.serviceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(service.startType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(service.loadOrderGroup, "");
    EXPECT_THAT(service.dependencies, IsEmpty());
    EXPECT_FALSE(service.startName) << "LocalSystem";
}

// Texts beyond their limits are refused before the service manager is asked, never cut.
TEST_F(ServiceCommand, BadDefinitionsAreRefusedWithTheirCode)
{
    auto chars = [](int length, char c) { return "<" + std::to_string(length) + "*" + c + ">"; };
    struct Case
    {
        const char* name;
        std::string fields;
        DWORD result;
        DWORD startType;
    } cases[] = {
        {"no display name", "VnSvc", ERROR_INVALID_PARAMETER, 0},
        {"no service name", ",Display", ERROR_INVALID_PARAMETER, 0},
        {"name of 256", chars(256, 'n') + ",Display", 0, 2},
        {"name of 257", chars(257, 'n') + ",Display", ERROR_INVALID_PARAMETER, 0},
        {"display name of 257", "VnSvc," + chars(257, 'd'), ERROR_INVALID_PARAMETER, 0},
        {"group of 519", "VnSvc,Display,,,," + chars(519, 'g'), 0, 2},
        {"group of 520", "VnSvc,Display,,,," + chars(520, 'g'), ERROR_INVALID_PARAMETER, 0},
        {"dependencies of 518", "VnSvc,Display,,,,," + chars(518, 'r'), 0, 2},
        {"dependencies of 2000", "VnSvc,Display,,,,," + chars(2000, 'r'), ERROR_INVALID_PARAMETER, 0},
        {"start name of 519", "VnSvc,Display,,,,,," + chars(519, 's'), 0, 2},
        {"start name of 520", "VnSvc,Display,,,,,," + chars(520, 's'), ERROR_INVALID_PARAMETER, 0},
        {"every field empty", ",,,,,,,", ERROR_INVALID_PARAMETER, 0},
        // Decimal only: the 0 before the x, a boot driver's start type, as the service manager gets it.
        {"start type 0x2", "VnSvc,Display,,,0x2", 0, 0},
        {"start type 3", "VnSvc,Display,,,3", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Install(Definition(c.fields)), c.result);
        EXPECT_EQ(Fake().Count("Create"), c.result == 0 ? 1u : 0u);
        if (c.result == 0)
            EXPECT_EQ(Fake().services.begin()->second.startType, c.startType);
        else
            EXPECT_EQ(Fake().Count("OpenSCManager"), 0u);
    }
}

TEST_F(ServiceCommand, BinaryIsTheFirstCopiedFileThatHoldsTheKey)
{
    struct Case
    {
        const char* key;
        const char* expected;
    } cases[] = {
        // A plain name is looked for in the file-name part: mysvc.exe holds svc.exe.
        {"svc.exe", R"(C:\A\mysvc.exe)"},
        {"SVC.EXE", R"(C:\A\mysvc.exe)"},
        // A key with a folder is looked for anywhere in the path.
        {R"(B\svc.exe)", R"(C:\B\svc.exe)"},
        {"other.exe", R"(C:\A\other.exe)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ServiceScript& inf = Open(std::string(c.key) + "=VnSvc,Display\r\n");
        inf.m_copiedFiles = {R"(C:\A\mysvc.exe)", R"(C:\B\svc.exe)", R"(C:\A\other.exe)"};
        ASSERT_EQ(inf._CreateService("Svc", VN_INSTALL), 0u);
        // The copies are not on this machine, so there is no short name to take.
        EXPECT_EQ(Fake().services.at("VnSvc").binaryPath, c.expected);
    }
}

TEST_F(ServiceCommand, BinaryNeitherCopiedNorOnDiskCreatesNothing)
{
    EXPECT_EQ(Install("\"" + Path("absent.exe") + "\"=VnSvc,Display\r\n"),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Fake().Count("Create"), 0u);
}

// A path with blanks reaches the service manager in quotes in every form, so that it never runs
// "C:\Program" with the rest as arguments.
TEST_F(ServiceCommand, PathWithBlanksIsAlwaysQuoted)
{
    ASSERT_TRUE(CreateDirectoryA(Path("Long Folder").c_str(), nullptr));
    std::string present = Path("Long Folder\\svc.exe");
    VnTest::WriteTextFile(present, "MZ");
    const std::string absent = R"(C:\No Such Folder\svc.exe)";
    char shortForm[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameA(present.c_str(), shortForm, MAX_PATH), 0u);
    std::string shortPath = strchr(shortForm, ' ') ? "\"" + std::string(shortForm) + "\"" : shortForm;
    struct Case
    {
        const char* name;
        std::string copied;
        bool longPathSetting;
        const char* command;
        std::string expected;
    } cases[] = {
        {"short path", present, false, "createservice", shortPath},
        {"LongPath setting", present, true, "createservice", "\"" + present + "\""},
        {"createservice2", present, false, "createservice2", "\"" + present + "\""},
        // No short or long name to be had: the path as found, quoted all the same.
        {"no short name", absent, false, "createservice", "\"" + absent + "\""},
        {"no long name", absent, false, "createservice2", "\"" + absent + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VnModule().LongPath = c.longPathSetting;
        ServiceScript& inf = Open("svc.exe=VnSvc,Display\r\n");
        inf.m_copiedFiles = {c.copied};
        bool updated = strcmp(c.command, "createservice2") == 0;
        ASSERT_EQ(updated ? inf._CreateServiceUpdated("Svc", VN_INSTALL)
                          : inf._CreateService("Svc", VN_INSTALL),
                  0u);
        EXPECT_EQ(Fake().services.at("VnSvc").binaryPath, c.expected);
    }
}

TEST_F(ServiceCommand, ExistingServiceIsReconfiguredInsteadOfCreated)
{
    ServiceScript& inf = Open(Definition("VnSvc,\"New Name\",,16,3,,RpcSs"));
    Fake().Add("VnSvc", "C:\\old.exe").startType = SERVICE_AUTO_START;
    ASSERT_EQ(inf._CreateService("Svc", VN_INSTALL), 0u);
    const VnTest::FakeService& service = Fake().services.at("VnSvc");
    EXPECT_EQ(service.binaryPath, ShortBinaryPath());
    EXPECT_EQ(service.displayName, "New Name");
    EXPECT_EQ(service.startType, 3u);
    EXPECT_THAT(service.dependencies, ElementsAre("RpcSs"));
    EXPECT_EQ(Fake().Count("Create"), 0u);

    // A change that fails leaves the service usable: the line still succeeds.
    ServiceScript& again = Open(Definition("VnSvc,Display"));
    Fake().Add("VnSvc");
    Fake().changeError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(again._CreateService("Svc", VN_INSTALL), 0u);
}

TEST_F(ServiceCommand, FailedCreationFailsTheLineUnlessTheServiceExists)
{
    struct Case
    {
        DWORD openManagerError;
        DWORD createError;
        DWORD result;
    } cases[] = {
        {0, ERROR_SERVICE_EXISTS, 0},
        {0, ERROR_DUPLICATE_SERVICE_NAME, 0},
        {0, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {ERROR_ACCESS_DENIED, 0, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.createError);
        ServiceScript& inf = Open(Definition("VnSvc,Display"));
        Fake().openManagerError = c.openManagerError;
        Fake().createError = c.createError;
        EXPECT_EQ(inf._CreateService("Svc", VN_INSTALL), c.result);
        EXPECT_EQ(Fake().openHandles, 0);
    }
}

TEST_F(ServiceCommand, UninstallStopsWaitsAtMostThirtyRoundsAndDeletes)
{
    struct Case
    {
        const char* name;
        bool exists;
        DWORD state;
        int roundsToStop;
        size_t sleeps;
    } cases[] = {
        {"stops at once", true, SERVICE_RUNNING, 0, 0},
        {"stops after two rounds", true, SERVICE_RUNNING, 2, 2},
        {"stays stop-pending", true, SERVICE_RUNNING, -1, 30},
        {"never started", true, SERVICE_STOPPED, 0, 0},
        {"does not exist", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceScript& inf = Open(Definition("VnSvc,Display") + "FAILURES=1,1,1\r\n", VN_UNINSTALL);
        if (c.exists) {
            VnTest::FakeService& service = Fake().Add("VnSvc");
            service.state = c.state;
            service.roundsToStop = c.roundsToStop;
        }
        EXPECT_EQ(inf._CreateServiceUpdated("Svc", VN_UNINSTALL), 0u);
        EXPECT_EQ(Fake().Count("Sleep"), c.sleeps);
        EXPECT_EQ(Fake().Count("Delete"), c.exists ? 1u : 0u);
        EXPECT_TRUE(!c.exists || Fake().services.at("VnSvc").deleted);
        // The later lines do nothing when uninstalling.
        EXPECT_EQ(Fake().Count("Query"), 0u);
    }
}

TEST_F(ServiceCommand, FailedInstallStopsAndDeletesTheServiceItCreated)
{
    ServiceScript& inf = Open(Definition("VnSvc,Display,,16,2"));
    ASSERT_EQ(inf._CreateService("Svc", VN_INSTALL), 0u);
    // A second definition of the same run changes its own service: that is no earlier configuration.
    ASSERT_EQ(inf._CreateService("Svc", VN_INSTALL), 0u);
    Fake().services.at("VnSvc").state = SERVICE_RUNNING;

    inf._TakeBackFailedRun();

    EXPECT_TRUE(Fake().services.at("VnSvc").deleted);
    EXPECT_EQ(Fake().Count("Control VnSvc"), 1u) << "stopped before it is deleted";
    EXPECT_EQ(Fake().Count("Change"), 1u) << "only the second definition's change";
}

TEST_F(ServiceCommand, FailedInstallGivesAReconfiguredServiceItsEarlierConfiguration)
{
    ServiceScript& inf = Open(Definition("VnSvc,\"New Name\",,16,2,NewGroup"));
    VnTest::FakeService& existing = Fake().Add("VnSvc", "\"C:\\Old Path\\old.exe\" /run");
    existing.serviceType = SERVICE_WIN32_SHARE_PROCESS;
    existing.startType = SERVICE_DEMAND_START;
    existing.displayName = "Old Name";
    existing.loadOrderGroup = "OldGroup";
    ASSERT_EQ(inf._CreateService("Svc", VN_INSTALL), 0u);
    ASSERT_EQ(Fake().services.at("VnSvc").startType, static_cast<DWORD>(SERVICE_AUTO_START));

    inf._TakeBackFailedRun();

    const VnTest::FakeService& service = Fake().services.at("VnSvc");
    EXPECT_FALSE(service.deleted);
    EXPECT_EQ(service.binaryPath, "\"C:\\Old Path\\old.exe\" /run");
    EXPECT_EQ(service.startType, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(service.serviceType, static_cast<DWORD>(SERVICE_WIN32_SHARE_PROCESS));
    EXPECT_EQ(service.displayName, "Old Name");
    EXPECT_EQ(service.loadOrderGroup, "OldGroup");

    // A configuration that could not be read is not guessed at: the service keeps the run's.
    ServiceScript& unread = Open(Definition("VnSvc,Display,,16,2"));
    Fake().Add("VnSvc").startType = SERVICE_DEMAND_START;
    Fake().queryConfigError = ERROR_ACCESS_DENIED;
    ASSERT_EQ(unread._CreateService("Svc", VN_INSTALL), 0u);
    unread._TakeBackFailedRun();
    EXPECT_EQ(Fake().Count("Change"), 1u);
    EXPECT_FALSE(Fake().services.at("VnSvc").deleted);
}

// Every log file of the tests' scripts.
std::string ScriptLog()
{
    std::string data;
    std::string logs;
    EXPECT_TRUE(GetCommonAppDataPath(logs, false));
    logs = VnPath::Join(logs, "Varnex\\VNLOGS\\VnInst");
    WIN32_FIND_DATAA found;
    CFindHandle find(FindFirstFileA(VnPath::Join(logs, "setup.inf*.log").c_str(), &found));
    // Read with sharing: the script objects of the process keep their log open for writing.
    for (bool more = find.Valid(); more; more = FindNextFileA(find.Get(), &found)) {
        std::ifstream file(VnPath::Join(logs, found.cFileName), std::ios::binary);
        data.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return data;
}

TEST_F(ServiceCommand, FailedDeletionIsLoggedAndTheUninstallGoesOn)
{
    ServiceScript& inf = Open(Definition("VnUndeletable,Display"), VN_UNINSTALL);
    Fake().Add("VnUndeletable");
    Fake().deleteError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(inf._CreateService("Svc", VN_UNINSTALL), 0u);
    EXPECT_NE(ScriptLog().find("(Error) ..Unable to delete service VnUndeletable. Error: 5"),
              std::string::npos);

    // Neither installing nor uninstalling: nothing is asked of the service manager.
    ServiceScript& neither = Open(Definition("VnSvc,Display"), VN_UNINSTALL);
    EXPECT_EQ(neither._CreateService("Svc", VN_FACTORY_INSTALL), 0u);
    EXPECT_THAT(Fake().calls, IsEmpty());
}

class ServiceRecoveryLines : public ServiceCommand
{
protected:
    // Installs the definition and the extra line on a service that exists with the given actions.
    DWORD InstallLine(const std::string& line, std::vector<SC_ACTION> actions = {})
    {
        ServiceScript& inf = Open(Definition("VnSvc,\"Varnex Svc\"") + line + "\r\n");
        Fake().Add("VnSvc").actions = std::move(actions);
        return inf._CreateService("Svc", VN_INSTALL);
    }
    const VnTest::FakeService& Service() const { return Fake().services.at("VnSvc"); }
};

TEST_F(ServiceRecoveryLines, RebootActionIsWrittenWithTheShutdownPrivilegeOnlyForTheChange)
{
    ASSERT_EQ(InstallLine("FAILURES=1,1,2"), 0u);
    ASSERT_EQ(Service().actions.size(), 3u);
    EXPECT_EQ(Service().actions[2].Type, SC_ACTION_REBOOT);
    for (const SC_ACTION& action : Service().actions)
        EXPECT_EQ(action.Delay, 60000u);
    EXPECT_TRUE(Service().writtenWithPrivilege);
    EXPECT_FALSE(Fake().privilegeOn) << "restored after the change";
    std::vector<std::string> tail(Fake().calls.end() - 6, Fake().calls.end());
    EXPECT_THAT(tail,
                ElementsAre("PrivilegeOn", "Actions VnSvc", "PrivilegeOff", "Unlock", "Close", "Close"));

    ASSERT_EQ(InstallLine("FAILURES=1,1,0"), 0u);
    EXPECT_EQ(Fake().Count("PrivilegeOn"), 0u) << "no restart of the computer, no privilege";
}

// A service with fewer than three actions is padded: never more read or sent than the array holds.
TEST_F(ServiceRecoveryLines, LinesOnAServiceWithFewerActionsWriteThreeActions)
{
    ASSERT_EQ(InstallLine("RESTARTSERVICEAFTERMINUTES=5", {{SC_ACTION_RESTART, 1000}}), 0u);
    ASSERT_EQ(Service().actions.size(), 3u);
    EXPECT_EQ(Service().actions[0].Type, SC_ACTION_RESTART);
    EXPECT_EQ(Service().actions[0].Delay, 300000u);
    EXPECT_EQ(Service().actions[1].Type, SC_ACTION_NONE);
    EXPECT_EQ(Service().actions[2].Type, SC_ACTION_NONE);

    ASSERT_EQ(InstallLine("RESETFAILCOUNTAFTERDAYS=2"), 0u);
    EXPECT_EQ(Service().resetPeriod, 172800u);
    EXPECT_EQ(Service().actions.size(), 3u);

    ASSERT_EQ(InstallLine("PROGRAMSTORUN=C:\\fix.exe,/q,1", {{SC_ACTION_RUN_COMMAND, 0}}), 0u);
    EXPECT_EQ(Service().command, "C:\\fix.exe /q /fail=%1%");
    EXPECT_EQ(Service().actions.size(), 3u);
}

TEST_F(ServiceRecoveryLines, BadLinesStopTheSectionAndChangeNothing)
{
    struct Case
    {
        const char* line;
        DWORD result;
    } cases[] = {
        {"FAILURES=1,1", ERROR_INVALID_PARAMETER},
        {"FAILURES=1,5,1", ERROR_INVALID_PARAMETER},
        {"PROGRAMSTORUN=C:\\fix.exe", ERROR_INVALID_PARAMETER},
        {"PROGRAMSTORUN", ERROR_INVALID_PARAMETER},
        {"RESETFAILCOUNTAFTERDAYS=", ERROR_INVALID_PARAMETER},
        {"RESTARTSERVICEAFTERMINUTES=-3", ERROR_INVALID_PARAMETER},
        {"UNKNOWNKEY=1", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(InstallLine(c.line), c.result);
        EXPECT_EQ(Fake().Count("Actions"), 0u);
        EXPECT_EQ(Fake().openHandles, 0);
    }
    std::string longCommand = "PROGRAMSTORUN=\"" + std::string(250, 'p') + "\",\"/quiet /log\",0";
    EXPECT_EQ(InstallLine(longCommand), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(Fake().Count("Actions"), 0u);
}

TEST_F(ServiceRecoveryLines, PrivilegeFailuresLeaveTheServiceAloneAndRestoreWhatWasEnabled)
{
    struct Case
    {
        const char* name;
        DWORD VnTest::FakeServiceManager::*error;
        DWORD code;
        size_t changes;
    } cases[] = {
        {"token", &VnTest::FakeServiceManager::openTokenError, ERROR_ACCESS_DENIED, 0},
        {"look-up", &VnTest::FakeServiceManager::lookupError, ERROR_NO_SUCH_PRIVILEGE, 0},
        {"not held", &VnTest::FakeServiceManager::enableError, ERROR_NOT_ALL_ASSIGNED, 0},
        {"change", &VnTest::FakeServiceManager::actionsError, ERROR_ACCESS_DENIED, 1},
        {"restore", &VnTest::FakeServiceManager::restoreError, ERROR_ACCESS_DENIED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceScript& inf = Open(Definition("VnSvc,Display") + "FAILURES=2,0,0\r\n");
        Fake().Add("VnSvc");
        Fake().*c.error = c.code;
        EXPECT_EQ(inf._CreateService("Svc", VN_INSTALL), c.code);
        EXPECT_EQ(Fake().Count("Actions"), c.changes);
        EXPECT_EQ(Fake().Count("PrivilegeOff"), c.changes);
    }
}

// Wine: the failure actions cannot be read (124), so every extra line stops there and succeeds.
TEST_F(ServiceRecoveryLines, UnreadableFailureActionsLeaveEveryLineUndone)
{
    for (const char* line : {"FAILURES=1,1,2", "DescDLL=default", "CommandLine=/extra"}) {
        SCOPED_TRACE(line);
        ServiceScript& inf = Open(Definition("VnSvc,Display") + line + "\r\n");
        Fake().Add("VnSvc");
        Fake().queryActionsError = ERROR_INVALID_LEVEL;
        EXPECT_EQ(inf._CreateService("Svc", VN_INSTALL), 0u);
        EXPECT_EQ(Fake().Count("Actions") + Fake().Count("Description"), 0u);
        EXPECT_EQ(Fake().Count("Change"), 1u) << "the definition's own change only";
    }
    // A service that cannot be opened for its extra lines does not fail the installation.
    ServiceScript& inf = Open(Definition("VnSvc,Display") + "FAILURES=1,1,1\r\n");
    Fake().createError = ERROR_SERVICE_EXISTS;
    EXPECT_EQ(inf._CreateService("Svc", VN_INSTALL), 0u);
}

TEST_F(ServiceRecoveryLines, DescriptionComesFromTheDllOrFallsBackToTheDisplayName)
{
    std::string dll = VnTest::FixturePath("svcdesc.dll");
    struct Case
    {
        std::string line;
        const char* description;
    } cases[] = {
        {"DescDLL=\"" + dll + "\",101", "Varnex test service, described by its resource DLL"},
        {"DescDLL=default", "Varnex Svc"},
        {"DescDLL=\"" + dll + "\",999", "Varnex Svc"},
        {"DescDLL=\"" + Path("absent.dll") + "\",101", "Varnex Svc"},
        {"DescDLL=\"" + dll + "\"", "Varnex Svc"},
        {"DescDLL", "Varnex Svc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(InstallLine(c.line), 0u);
        EXPECT_EQ(Service().description, c.description);
    }
    // Read as resources only: the DLL was never loaded to run, so its DllMain did not run and it
    // brought in nothing from its folder.
    EXPECT_EQ(GetModuleHandleA(dll.c_str()), nullptr);
}

TEST_F(ServiceRecoveryLines, EachCommandLineAppendsToTheRegisteredPath)
{
    ServiceScript& inf =
        Open(Definition("VnSvc,Display") + "CommandLine=/run fast\r\nCommandLine=-v\r\nCommandLine=\r\n");
    ASSERT_EQ(inf._CreateServiceUpdated("Svc", VN_INSTALL), 0u);
    EXPECT_EQ(Service().binaryPath, "\"" + m_binary + "\" /run fast -v");
}

} // namespace
