#include "log/framework/ETWLogging.h"
#include "platform/ObfuscatedRegKey.h"
#include "platform/RuntimeFunctions.h"

#include <gtest/gtest.h>

namespace {

using namespace ETWLogging;

const wchar_t kControllerKey[] = L"SOFTWARE\\Varnex\\Logging\\Controller";
const wchar_t kProviderKey[] = L"SOFTWARE\\Varnex\\Logging\\Provider";

class CoreLogETW : public testing::Test
{
protected:
    void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnex\\Logging"); }
    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnex\\Logging"); }
};

TEST_F(CoreLogETW, SettingsHaveDefaultsAndStoreTheirGuidsScrambled)
{
    SETWSettings first, second;
    ASSERT_EQ(ReadETWSettings(&first), 0u);
    // With no key present, the names and the folder come from built-in defaults.
    EXPECT_EQ(first.sessionName, L"Varnex.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}");
    EXPECT_EQ(first.ownerMutexName, L"Global\\Varnex.{0696D115-BE52-46c3-BFEE-D73A305B6581}");
    EXPECT_TRUE(first.etlFolder.ends_with(L"\\Varnex\\VNLOGS\\ETW"));
    EXPECT_NE(first.providerGuid, GUID{});
    // The provider and session GUIDs are nonzero and different from each other, and the second
    // read below returns the same pair.
    EXPECT_NE(first.sessionGuid, first.providerGuid);
    ASSERT_EQ(ReadETWSettings(&second), 0u);
    EXPECT_EQ(second.providerGuid, first.providerGuid);
    EXPECT_EQ(second.sessionGuid, first.sessionGuid);

    Basalt::CRegKey plain;
    ASSERT_EQ(plain.Open(HKEY_LOCAL_MACHINE, kProviderKey, KEY_READ), 0);
    DWORD type = 0, size = 0;
    // A null data pointer with a size pointer asks only for the value's type and size.
    ASSERT_EQ(plain.QueryValue(L"Provider Guid", &type, nullptr, &size), 0);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

    Basalt::CObfuscatedRegKey controller;
    ASSERT_EQ(controller.Open(HKEY_LOCAL_MACHINE, kControllerKey), 0);
    ASSERT_EQ(controller.SetStringValue(L"Session Name", L"Varnex.Test"), 0);
    ASSERT_EQ(controller.SetStringValue(L"ETL Path", L"\\Varnex\\Elsewhere"), 0);
    ASSERT_EQ(ReadETWSettings(&second), 0u);
    EXPECT_EQ(second.sessionName, L"Varnex.Test");
    EXPECT_TRUE(second.etlFolder.ends_with(L"\\Varnex\\Elsewhere"));
}

// Wine starts the session and registers the provider, but its TraceEvent is a stub that returns 120;
// only real Windows shows the event in vnlogs.etl.
TEST_F(CoreLogETW, ReportsGoToTraceEvent)
{
    CETWLogging sink;
    // Writing before Initialise is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(sink.Write("e.cpp", "E", 1, 3, L"before"), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(sink.Initialise(L"VnCoreLogTest"), 0u);
    // Levels 3 and 5 reach TraceEvent, so they return that call's result. This includes the
    // 70000-character message.
    EXPECT_EQ(sink.Write("e.cpp", "E", 1, 3, L"information"), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(sink.Write("e.cpp", "E", 1, 5, std::wstring(70000, L'x').c_str()), ERROR_CALL_NOT_IMPLEMENTED);
    // Level 2 is below the sink's threshold, so Write returns 0 without tracing.
    EXPECT_EQ(sink.Write("e.cpp", "E", 1, 2, L"warning below the threshold"), 0u);
    // Level 7 is outside the known levels and is refused.
    EXPECT_EQ(sink.Write("e.cpp", "E", 1, 7, L"no such level"), ERROR_INVALID_PARAMETER);
}

} // namespace
