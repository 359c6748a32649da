// The service commands on the machine's own service manager: what Wine shows of creation,
// reconfiguration, the registered path, the description, the appended command line, the shutdown
// privilege and deletion. Wine cannot read failure actions back (124), so the extra lines stop at
// their first step here; their writing is looked at in ServiceCommandTest.cpp.
#include "app/VnInstModule.h"
#include "inf/InfFile.h"
#include "inf/ops/ServiceRecovery.h"
#include "support/ScriptFile.h"
#include "support/ScriptFolderTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives CInfFile's service-section handling against the real service control manager and reads
// the outcome back through the same query APIs any tool would use. The ServiceManager fixture
// writes a one-section script to setup.inf, wraps it in a fresh ServiceScript and calls
// _CreateServiceUpdated on its [Svc] section; ReadService then reports the live configuration of
// the service named kService. SetUp and TearDown both run an uninstall pass, so a service left by
// an earlier or aborted run is removed before a test, and TearDown checks it is gone afterwards.
// Tests that call the exposed helpers directly use the m_inf left by their last Run.
const char kService[] = "VnUnitServiceTest";

// The using-declarations make protected CInfFile helpers public, so a test can call them on a
// service handle it opened itself.
class ServiceScript : public CInfFile
{
public:
    using CInfFile::_AppendServiceCommandLine;
    using CInfFile::_SetServiceDescription;
    using CInfFile::_WriteFailureActions;

    // The section's line of the given index.
    INFCONTEXT Line(const char* section, DWORD index)
    {
        // A missing line is recorded as a non-fatal test failure and the zeroed context is still
        // returned, so the caller carries on.
        INFCONTEXT line = {};
        EXPECT_TRUE(m_setupApi->GetLineByIndex(m_hInf, section, index, &line));
        return line;
    }
};

// The machine's service configuration, read the way a support engineer's tools read it.
struct ServiceView
{
    // Stays false when the service cannot be opened; the other fields then keep their empty or
    // zero defaults.
    bool exists = false;
    std::string binaryPath;
    std::string displayName;
    DWORD startType = 0;
    std::string description;
};

ServiceView ReadService()
{
    ServiceView view;
    CServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    CServiceHandle service(OpenServiceA(manager.Get(), kService, SERVICE_QUERY_CONFIG));
    // No service, or no access to it, gives a view with exists false.
    if (!service)
        return view;
    view.exists = true;
    // ULONG_PTR elements keep the buffer pointer-aligned for the structures cast onto it; a
    // configuration larger than the 8192 bytes passed leaves the fields at their defaults.
    std::vector<ULONG_PTR> buffer(8192 / sizeof(ULONG_PTR));
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (QueryServiceConfigA(service.Get(), config, 8192, &needed)) {
        view.binaryPath = config->lpBinaryPathName;
        view.displayName = config->lpDisplayName;
        view.startType = config->dwStartType;
    }
    // The description query reuses the buffer, but the configuration strings were already copied
    // into std::string members, so overwriting it loses nothing.
    auto* description = reinterpret_cast<SERVICE_DESCRIPTIONA*>(buffer.data());
    if (QueryServiceConfig2A(service.Get(), SERVICE_CONFIG_DESCRIPTION,
                             reinterpret_cast<BYTE*>(buffer.data()), 8192, &needed) &&
        description->lpDescription)
        view.description = description->lpDescription;
    return view;
}

// True only when the process token holds SeShutdownPrivilege with the enabled bit set; a failed
// lookup or query yields false, as does a token without the privilege.
bool ShutdownPrivilegeEnabled()
{
    CHandle token;
    LUID shutdown = {};
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()) ||
        !LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &shutdown))
        return false;
    std::vector<ULONG_PTR> buffer(4096 / sizeof(ULONG_PTR));
    DWORD needed = 0;
    auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
    if (!GetTokenInformation(token.Get(), TokenPrivileges, privileges, 4096, &needed))
        return false;
    // LUIDs have no equality operator, so both halves are compared.
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
        if (privileges->Privileges[i].Luid.LowPart == shutdown.LowPart &&
            privileges->Privileges[i].Luid.HighPart == shutdown.HighPart)
            return privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED;
    return false;
}

class ServiceManager : public VnTest::ScriptFolderTest
{
protected:
    ServiceManager() : ScriptFolderTest("vnscm", false) {}
    void SetUp() override
    {
        // These settings hold for every test; TearDown turns VerifySignatures back on but leaves
        // RunMode as set here.
        VnModule().RunMode = RUNMODE_INSTALL;
        VnModule().VerifySignatures = FALSE;
        VnTest::ScriptFolderTest::SetUp();
        ASSERT_TRUE(CreateDirectoryA(Path("Program Folder").c_str(), nullptr));
        // A two-byte file is enough because the tests only register its path and never start the
        // service.
        m_binary = VnTest::WriteTextFile(Path("Program Folder\\svc.exe"), "MZ");
        // Uninstall first, so a leftover service does not turn a test's first install into a
        // reconfiguration.
        Run("[Svc]\r\n\"" + m_binary + "\"=" + kService + ",Display\r\n", VN_UNINSTALL);
    }
    void TearDown() override
    {
        Run("[Svc]\r\n\"" + m_binary + "\"=" + kService + ",Display\r\n", VN_UNINSTALL);
        EXPECT_FALSE(ReadService().exists);
        m_inf = CVnPtr<ServiceScript>();
        VnModule().VerifySignatures = TRUE;
        VnTest::ScriptFolderTest::TearDown();
    }

    // Runs "createservice2" over the script's [Svc] section.
    DWORD Run(const std::string& script, DWORD installType)
    {
        // Each call overwrites setup.inf and replaces m_inf, so later helper calls see only the
        // newest script.
        std::string path = VnTest::WriteTextFile(Path("setup.inf"), VnTest::WithVersionHeader(script));
        m_inf = CVnPtr<ServiceScript>(new ServiceScript());
        EXPECT_TRUE(
            VnTest::InitScript(*m_inf.Get(), path, installType, "{TEST-SCM}", FALSE, m_cleanup.Get()));
        return m_inf->_CreateServiceUpdated("Svc", installType);
    }

    std::string m_binary;
    CVnPtr<ServiceScript> m_inf;
};

TEST_F(ServiceManager, InstallCreatesThenReconfiguresAndUninstallDeletes)
{
    // The fifth field 3 asks for SERVICE_DEMAND_START; the registered path comes back wrapped in
    // quotes.
    ASSERT_EQ(Run("[Svc]\r\n\"" + m_binary + "\"=" + kService + ",\"First Name\",,,3\r\n", VN_INSTALL), 0u);
    ServiceView first = ReadService();
    ASSERT_TRUE(first.exists);
    EXPECT_EQ(first.binaryPath, "\"" + m_binary + "\"");
    EXPECT_EQ(first.displayName, "First Name");
    EXPECT_EQ(first.startType, static_cast<DWORD>(SERVICE_DEMAND_START));

    // Installing the same name again reconfigures the existing service, and without a fifth field
    // the start type becomes SERVICE_AUTO_START.
    ASSERT_EQ(Run("[Svc]\r\n\"" + m_binary + "\"=" + kService + ",\"Second Name\"\r\n", VN_INSTALL), 0u);
    ServiceView second = ReadService();
    EXPECT_EQ(second.displayName, "Second Name");
    EXPECT_EQ(second.startType, static_cast<DWORD>(SERVICE_AUTO_START));

    ASSERT_EQ(Run("[Svc]\r\n\"" + m_binary + "\"=" + kService + ",Display\r\n", VN_UNINSTALL), 0u);
    EXPECT_FALSE(ReadService().exists);
    EXPECT_EQ(Run("[Svc]\r\n\"" + m_binary + "\"=" + kService + ",Display\r\n", VN_UNINSTALL), 0u)
        << "a service that does not exist is already removed";
}

TEST_F(ServiceManager, DescriptionAndCommandLineReachTheService)
{
    // The expected description is string resource 101 of the fixture DLL named on the DescDLL
    // line.
    std::string dll = VnTest::FixturePath("svcdesc.dll");
    ASSERT_EQ(Run("[Svc]\r\n\"" + m_binary + "\"=" + kService + ",Display\r\nDescDLL=\"" + dll +
                      "\",101\r\nCommandLine=/service\r\n",
                  VN_INSTALL),
              0u);
    CServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    CServiceHandle service(OpenServiceA(manager.Get(), kService, SERVICE_ALL_ACCESS));
    ASSERT_TRUE(service);
    // Index 0 is the definition line, so index 1 is DescDLL and index 2 is CommandLine.
    INFCONTEXT line = m_inf->Line("Svc", 1);
    m_inf->_SetServiceDescription(service.Get(), &line, "Display");
    EXPECT_EQ(ReadService().description, "Varnex test service, described by its resource DLL");

    line = m_inf->Line("Svc", 2);
    m_inf->_AppendServiceCommandLine(service.Get(), &line, "Display");
    // The arguments follow the quoted path after one blank.
    EXPECT_EQ(ReadService().binaryPath, "\"" + m_binary + "\" /service");
}

TEST_F(ServiceManager, ShutdownPrivilegeIsOnlyEnabledForTheWrite)
{
    ASSERT_EQ(Run("[Svc]\r\n\"" + m_binary + "\"=" + kService + ",Display\r\n", VN_INSTALL), 0u);
    CServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    CServiceHandle service(OpenServiceA(manager.Get(), kService, SERVICE_ALL_ACCESS));
    ASSERT_TRUE(service);
    // With the privilege already enabled, the final check could not tell restoring apart from
    // never touching it.
    ASSERT_FALSE(ShutdownPrivilegeEnabled());
    // One reboot action with a 60000 ms delay sets the record's reboot mark, so the write needs
    // the shutdown privilege.
    VnRecoveryAction restartComputer = {VN_ACTION_REBOOT, 60000};
    VnRecoveryRecord record = VnRecoveryFromService(0, &restartComputer, 1);
    EXPECT_EQ(m_inf->_WriteFailureActions(service.Get(), "Display", record), 0u);
    EXPECT_FALSE(ShutdownPrivilegeEnabled()) << "the previous state is restored";
}

} // namespace
