/*
 * Tests OS detection through OSInfoProxy, which combines a WinOSVersionAPI answering
 * VerifyVersionInfo probes, a FileVersionInfo reading the ProductVersion of kernel32.dll, and a
 * WOW64 check. Fakes of the first two and a WOW64 check that always answers true let each system,
 * from 95 to unknown versions, be played without the real machine. GetOSDetails,
 * GetOSVersionAnd64Bit and IsWindowsVersionOrGreater are checked over the same fakes. Counters on
 * the fakes show that copies of a proxy, and threads racing on first use, share one computation.
 * COsDetect::Classify is tested on hand-built version structures, and the last tests run against
 * the real machine.
 */
#include "platform/OsInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using Basalt::internal::OSInfoProxy;

namespace {

// One simulated system: its platform id, major and minor version, and service pack, as the fake
// probes report them.
struct FakeSystem
{
    DWORD platformId;
    DWORD major;
    DWORD minor;
    WORD servicePack;
};

// Finds the condition stored for one type bit. The index of its lowest set bit picks three bits of
// the mask. VER_MAJORVERSION, 0x2, has index 1, so its condition is bits 3 to 5. typeBit must have
// a bit set, or the loop does not end.
BYTE ConditionOf(DWORDLONG conditionMask, DWORD typeBit)
{
    int index = 0;
    while (!(typeBit & (1u << index)))
        ++index;
    return static_cast<BYTE>((conditionMask >> (3 * index)) & 0x7);
}

// A condition of 0 means the caller set none for a tested field. That is reported as a failure and
// answered false.
bool Compare(DWORD actual, DWORD wanted, BYTE condition)
{
    switch (condition) {
    case VER_EQUAL:
        return actual == wanted;
    case VER_GREATER:
        return actual > wanted;
    case VER_GREATER_EQUAL:
        return actual >= wanted;
    case VER_LESS:
        return actual < wanted;
    case VER_LESS_EQUAL:
        return actual <= wanted;
    default:
        ADD_FAILURE() << "no condition set for a tested field";
        return false;
    }
}

// Answers version-condition tests for a chosen system, honouring the condition mask the way
// VerifyVersionInfo does: the platform on its own, major, minor and service pack as one version.
class FakeVersionApi : public Basalt::WinOSVersionAPI
{
public:
    explicit FakeVersionApi(FakeSystem system) : m_system(system) {}

    // The platform is checked on its own first. Major, minor and service pack are then compared as
    // one version: the first field that differs decides with its own condition, or the last field
    // if all are equal. For 6.1 SP1 against 6.2 SP0 with >=, the majors match, so the minor
    // decides: 1 >= 2 is false.
    BOOL VerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask) override
    {
        ++calls;
        // The real call needs the size field set. A proxy that forgot it would pass here only if
        // this check were missing.
        EXPECT_EQ(info->dwOSVersionInfoSize, sizeof(OSVERSIONINFOEXW));
        const DWORD known = VER_PLATFORMID | VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR;
        // Any type bit other than these four would be ignored silently by this fake, so it is
        // flagged instead.
        EXPECT_EQ(typeMask & ~known, 0u);
        if ((typeMask & VER_PLATFORMID) &&
            !Compare(m_system.platformId, info->dwPlatformId, ConditionOf(conditionMask, VER_PLATFORMID)))
            return FALSE;
        struct Field
        {
            DWORD bit;
            DWORD actual;
            DWORD wanted;
        };
        std::vector<Field> fields;
        for (Field field : {Field{VER_MAJORVERSION, m_system.major, info->dwMajorVersion},
                            Field{VER_MINORVERSION, m_system.minor, info->dwMinorVersion},
                            Field{VER_SERVICEPACKMAJOR, m_system.servicePack, info->wServicePackMajor}})
            if (typeMask & field.bit)
                fields.push_back(field);
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].actual != fields[i].wanted || i + 1 == fields.size())
                return Compare(fields[i].actual, fields[i].wanted, ConditionOf(conditionMask, fields[i].bit));
        // Reached only when no version fields were asked for, after the platform passed or was not
        // asked.
        return TRUE;
    }

    // Counts every probe. It is atomic because proxy copies on several threads may reach it.
    std::atomic<int> calls{0};

private:
    FakeSystem m_system;
};

class FakeFileVersion : public Basalt::FileVersionInfo
{
public:
    FakeFileVersion(bool hasResource, std::optional<std::wstring> productVersion)
        : m_hasResource(hasResource), m_productVersion(std::move(productVersion))
    {
    }

    // Only kernel32.dll may be opened. opens lets the tests count how often the version resource
    // is read.
    bool Open(const wchar_t* fileName) override
    {
        ++opens;
        EXPECT_STREQ(fileName, L"kernel32.dll");
        return m_hasResource;
    }
    // Answers only ProductVersion, and only when one was given. A nullopt plays a resource without
    // that string.
    bool QueryStringValue(const wchar_t* name, std::wstring& value) override
    {
        if (std::wstring(name) != L"ProductVersion" || !m_productVersion)
            return false;
        value = *m_productVersion;
        return true;
    }

    // Atomic for the same reason as calls: the concurrency test reads it after eight threads.
    std::atomic<int> opens{0};

private:
    bool m_hasResource;
    std::optional<std::wstring> m_productVersion;
};

// The fake 64-bit machine: every NT system that could run WOW64 would say so.
bool RunsUnderWow64()
{
    return true;
}

// Keeps the fakes alongside the proxy built on them, so a test can read their counters after the
// proxy has used them.
struct FakeMachine
{
    std::shared_ptr<FakeVersionApi> api;
    std::shared_ptr<FakeFileVersion> file;
    OSInfoProxy proxy;
};

FakeMachine MakeMachine(FakeSystem system, std::optional<std::wstring> productVersion,
                        bool hasResource = true)
{
    auto api = std::make_shared<FakeVersionApi>(system);
    auto file = std::make_shared<FakeFileVersion>(hasResource, std::move(productVersion));
    // The proxy holds the same shared fakes, so counts made through it show up in machine.api and
    // machine.file.
    return {api, file, OSInfoProxy(api, file, RunsUnderWow64)};
}

constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
constexpr DWORD kNt = VER_PLATFORM_WIN32_NT;

struct DetectionCase
{
    const char* name;
    FakeSystem system;
    const wchar_t* productVersion;
    VnOsVersion expected;
    DWORD osId;
    bool wow64;
};

TEST(OSInfoProxy, DetectsEachSystem)
{
    // On 9x the probed minor is reported even where ProductVersion differs (4.7 against 4.10), and
    // only 4.90 upward counts as Me. On NT, ProductVersion decides: probes of 6.2 with
    // 10.0.19041.1 give 10.0. A service pack is reported only where it is probed, so 5.0 SP5, NT 4
    // and 8 report 0. wow64 is false before XP even though the fake check always answers true.
    const DetectionCase cases[] = {
        {"95", {k9x, 4, 0, 0}, L"4.00.950", {4, 0, 0}, VNOS_WIN95, false},
        {"98 at a search block's end", {k9x, 4, 7, 0}, L"4.10.2222", {4, 7, 0}, VNOS_WIN98, false},
        {"98 at a search block's start", {k9x, 4, 8, 0}, L"4.10.2222", {4, 8, 0}, VNOS_WIN98, false},
        {"98 SE", {k9x, 4, 10, 0}, L"4.10.2222", {4, 10, 0}, VNOS_WIN98, false},
        {"98, highest minor", {k9x, 4, 89, 0}, L"4.10.2222", {4, 89, 0}, VNOS_WIN98, false},
        {"Me", {k9x, 4, 90, 0}, L"4.90.3000", {4, 90, 0}, VNOS_WINME, false},
        {"9x, highest minor searched", {k9x, 4, 99, 0}, L"4.90.3000", {4, 99, 0}, VNOS_WINME, false},
        {"NT 3.51", {kNt, 3, 51, 5}, L"3.51", {3, 51, 0}, VNOS_NT4, false},
        {"NT 4, service pack not probed", {kNt, 4, 0, 6}, L"4.0.1381.335", {4, 0, 0}, VNOS_NT4, false},
        {"2000 SP4", {kNt, 5, 0, 4}, L"5.0.2195.6717", {5, 0, 4}, VNOS_WIN2000, false},
        {"2000 beyond the probed service packs",
         {kNt, 5, 0, 5},
         L"5.0.2195.7000",
         {5, 0, 0},
         VNOS_WIN2000,
         false},
        {"XP SP3", {kNt, 5, 1, 3}, L"5.1.2600.5512", {5, 1, 3}, VNOS_WINXP, true},
        {"Server 2003 SP2", {kNt, 5, 2, 2}, L"5.2.3790.3959", {5, 2, 2}, VNOS_WINXP, true},
        {"Vista SP2", {kNt, 6, 0, 2}, L"6.0.6002.18005", {6, 0, 2}, VNOS_VISTA, true},
        {"7 SP1", {kNt, 6, 1, 1}, L"6.1.7601.17514", {6, 1, 1}, VNOS_WIN7, true},
        {"7 RTM", {kNt, 6, 1, 0}, L"6.1.7600.16385", {6, 1, 0}, VNOS_WIN7, true},
        {"8, service pack not probed", {kNt, 6, 2, 1}, L"6.2.9200.16384", {6, 2, 0}, VNOS_WIN8, true},
        {"8.1", {kNt, 6, 3, 0}, L"6.3.9600.17415", {6, 3, 0}, VNOS_WIN8_1, true},
        {"6.4 counts as 8.1", {kNt, 6, 4, 0}, L"6.4.0.0", {6, 4, 0}, VNOS_WIN8_1, true},
        {"10 reporting a compatibility version",
         {kNt, 6, 2, 0},
         L"10.0.19041.1",
         {10, 0, 0},
         VNOS_WIN10,
         true},
        {"10, major part only", {kNt, 10, 0, 0}, L"10", {10, 0, 0}, VNOS_WIN10, true},
        {"10, parts after the fourth not read", {kNt, 10, 0, 0}, L"10.0.1.2.x", {10, 0, 0}, VNOS_WIN10, true},
        {"11.0 unknown", {kNt, 11, 0, 0}, L"11.0.0.0", {11, 0, 0}, VNOS_UNKNOWN, true},
    };
    for (const DetectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine = MakeMachine(c.system, c.productVersion);
        // Start values that no case expects, so an output the proxy leaves untouched fails the
        // test.
        VnOsVersion version{99, 99, 99};
        DWORD osId = 0;
        bool wow64 = !c.wow64;
        // Starts non-zero, so a success must clear it to 0.
        DWORD error = 1;
        ASSERT_TRUE(machine.proxy.GetOSInfo(&version, &osId, &wow64, &error));
        EXPECT_EQ(version.major, c.expected.major);
        EXPECT_EQ(version.minor, c.expected.minor);
        EXPECT_EQ(version.servicePackMajor, c.expected.servicePackMajor);
        EXPECT_EQ(osId, c.osId);
        EXPECT_EQ(wow64, c.wow64);
        EXPECT_EQ(error, 0u);
    }
}

struct FailureCase
{
    const char* name;
    FakeSystem system;
    bool hasResource;
    std::optional<std::wstring> productVersion;
    DWORD error;
};

TEST(OSInfoProxy, FailsWithoutAReadableVersionOrPlatform)
{
    const FakeSystem win10{kNt, 10, 0, 0};
    // A missing resource, missing string and empty string all give ERROR_RESOURCE_TYPE_NOT_FOUND.
    // Any text that is not plain dot-separated decimal parts within 32 bits gives
    // ERROR_INVALID_DATA. A 9x minor past 99, or a platform that is neither 9x nor NT, gives
    // ERROR_NOT_SUPPORTED.
    const FailureCase cases[] = {
        {"no version resource", win10, false, L"10.0.19041.1", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"no ProductVersion string", win10, true, std::nullopt, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"empty ProductVersion", win10, true, L"", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"letters", win10, true, L"ten.zero", ERROR_INVALID_DATA},
        {"empty part", win10, true, L"10..19041.1", ERROR_INVALID_DATA},
        {"trailing dot", win10, true, L"10.", ERROR_INVALID_DATA},
        {"text after a number", win10, true, L"10.0.19041.1 (WinBuild)", ERROR_INVALID_DATA},
        {"leading blank", win10, true, L" 10.0", ERROR_INVALID_DATA},
        {"sign", win10, true, L"-10.0", ERROR_INVALID_DATA},
        {"beyond 32 bits", win10, true, L"4294967306.0", ERROR_INVALID_DATA},
        {"malformed on 9x too", {k9x, 4, 10, 0}, true, L"4.x", ERROR_INVALID_DATA},
        {"9x minor above the search", {k9x, 4, 100, 0}, true, L"4.100", ERROR_NOT_SUPPORTED},
        {"neither 9x nor NT", {3, 10, 0, 0}, true, L"10.0.19041.1", ERROR_NOT_SUPPORTED},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine = MakeMachine(c.system, c.productVersion, c.hasResource);
        DWORD error = 0;
        // With every output null, the failure still comes back through error.
        EXPECT_FALSE(machine.proxy.GetOSInfo(nullptr, nullptr, nullptr, &error));
        EXPECT_EQ(error, c.error);

        VnOsVersion version{6, 1, 1};
        DWORD osId = 0;
        bool wow64 = true;
        SetLastError(ERROR_SUCCESS);
        // On failure GetOSDetails sets the last error to the proxy's error and zeroes the version,
        // overwriting the 6.1 SP1 it was given.
        EXPECT_FALSE(GetOSDetails(machine.proxy, &version, &osId, &wow64));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(version.major, 0u);
        EXPECT_EQ(version.minor, 0u);
        EXPECT_EQ(version.servicePackMajor, 0);
    }
}

TEST(OSInfoProxy, CopiesShareOneComputation)
{
    FakeMachine machine = MakeMachine({kNt, 6, 1, 1}, L"6.1.7601.17514");
    OSInfoProxy copy = machine.proxy;
    DWORD osId = 0;
    // The copy computes first. The original must then answer from the same shared result without
    // opening kernel32.dll again or probing any more.
    ASSERT_TRUE(copy.GetOSInfo(nullptr, &osId, nullptr, nullptr));
    int probes = machine.api->calls;
    ASSERT_TRUE(machine.proxy.GetOSInfo(nullptr, &osId, nullptr, nullptr));
    EXPECT_EQ(osId, VNOS_WIN7);
    EXPECT_EQ(machine.file->opens, 1);
    EXPECT_EQ(machine.api->calls, probes);
}

TEST(OSInfoProxy, ConcurrentFirstCallsComputeOnce)
{
    FakeMachine machine = MakeMachine({k9x, 4, 90, 0}, L"4.90.3000");
    std::vector<std::thread> threads;
    std::atomic<int> meAnswers{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([proxy = machine.proxy, &meAnswers] {
            VnOsVersion version;
            DWORD osId = 0;
            if (proxy.GetOSInfo(&version, &osId, nullptr, nullptr) && osId == VNOS_WINME &&
                version.minor == 90)
                ++meAnswers;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(meAnswers, 8);
    EXPECT_EQ(machine.file->opens, 1);
}

TEST(GetOSDetails, SucceedsForKnownSystemsOnly)
{
    FakeMachine win81 = MakeMachine({kNt, 6, 3, 0}, L"6.3.9600.17415");
    VnOsVersion version;
    DWORD osId = 0;
    bool wow64 = false;
    ASSERT_TRUE(GetOSDetails(win81.proxy, &version, &osId, &wow64));
    EXPECT_EQ(version.major, 6u);
    EXPECT_EQ(version.minor, 3u);
    EXPECT_EQ(osId, VNOS_WIN8_1);
    EXPECT_TRUE(wow64);

    FakeMachine future = MakeMachine({kNt, 11, 0, 0}, L"11.0.0.0");
    SetLastError(ERROR_SUCCESS);
    // An unknown system fails with ERROR_NOT_SUPPORTED, yet osId is still set, to VNOS_UNKNOWN,
    // and the version is zeroed.
    EXPECT_FALSE(GetOSDetails(future.proxy, &version, &osId, &wow64));
    EXPECT_EQ(osId, VNOS_UNKNOWN);
    EXPECT_EQ(version.major, 0u);
    EXPECT_EQ(version.minor, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    // The version output is required: null fails with ERROR_INVALID_PARAMETER even for a known
    // system.
    EXPECT_FALSE(GetOSDetails(win81.proxy, nullptr, &osId, &wow64));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A plain function pointer cannot capture state, so the fake's answer and its call count live in
// globals that each case resets.
WORD g_architecture = PROCESSOR_ARCHITECTURE_INTEL;
int g_nativeInfoCalls = 0;

void WINAPI FakeNativeSystemInfo(LPSYSTEM_INFO info)
{
    ++g_nativeInfoCalls;
    info->wProcessorArchitecture = g_architecture;
}

struct BitnessCase
{
    const char* name;
    FakeSystem system;
    const wchar_t* productVersion;
    WORD architecture;
    bool hasNativeInfo;
    DWORD result;
    DWORD major;
    DWORD minor;
    bool is64;
    bool asksNativeInfo;
};

TEST(GetOSVersionAnd64Bit, ReadsTheNativeArchitectureFromXpOn)
{
    const WORD x86 = PROCESSOR_ARCHITECTURE_INTEL;
    const WORD amd64 = PROCESSOR_ARCHITECTURE_AMD64;
    const WORD ia64 = PROCESSOR_ARCHITECTURE_IA64;
    // The native architecture is asked for only on NT from 5.1 on. AMD64 and IA64 both count as
    // 64-bit. When that function is missing from 5.1 on, the call fails with ERROR_PROC_NOT_FOUND
    // but still reports 6.1. A failed detection leaves major and minor at 0.
    const BitnessCase cases[] = {
        {"7 32-bit", {kNt, 6, 1, 1}, L"6.1.7601.17514", x86, true, 0, 6, 1, false, true},
        {"7 64-bit", {kNt, 6, 1, 1}, L"6.1.7601.17514", amd64, true, 0, 6, 1, true, true},
        {"XP 64-bit, first version asked",
         {kNt, 5, 1, 3},
         L"5.1.2600.5512",
         amd64,
         true,
         0,
         5,
         1,
         true,
         true},
        {"Server 2003 Itanium", {kNt, 5, 2, 2}, L"5.2.3790.3959", ia64, true, 0, 5, 2, true, true},
        {"2000 is never 64-bit", {kNt, 5, 0, 4}, L"5.0.2195.6717", amd64, true, 0, 5, 0, false, false},
        {"2000 needs no GetNativeSystemInfo",
         {kNt, 5, 0, 4},
         L"5.0.2195.6717",
         amd64,
         false,
         0,
         5,
         0,
         false,
         false},
        {"98", {k9x, 4, 10, 0}, L"4.10.2222", amd64, true, 0, 4, 10, false, false},
        {"GetNativeSystemInfo missing",
         {kNt, 6, 1, 1},
         L"6.1.7601.17514",
         amd64,
         false,
         ERROR_PROC_NOT_FOUND,
         6,
         1,
         false,
         false},
        {"malformed version", {kNt, 6, 1, 1}, L"6.1.x", amd64, true, ERROR_INVALID_DATA, 0, 0, false, false},
        {"unknown system is a failure",
         {kNt, 11, 0, 0},
         L"11.0.0.0",
         amd64,
         true,
         ERROR_NOT_SUPPORTED,
         0,
         0,
         false,
         false},
    };
    for (const BitnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine = MakeMachine(c.system, c.productVersion);
        g_architecture = c.architecture;
        g_nativeInfoCalls = 0;
        // Start values no case expects, so the outputs must be written on success and on failure
        // alike.
        DWORD major = 99;
        DWORD minor = 99;
        bool is64 = !c.is64;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetOSVersionAnd64Bit(machine.proxy, c.hasNativeInfo ? FakeNativeSystemInfo : nullptr,
                                       &major, &minor, &is64),
                  c.result);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(is64, c.is64);
        // Shows whether GetOSVersionAnd64Bit called the native-info function, not just what it
        // returned.
        EXPECT_EQ(g_nativeInfoCalls, c.asksNativeInfo ? 1 : 0);
    }
}

struct VersionConditionCase
{
    FakeSystem system;
    DWORD major;
    DWORD minor;
    WORD servicePack;
    bool expected;
};

TEST(IsWindowsVersionOrGreater, ComparesMajorMinorAndServicePackAsOneVersion)
{
    // Minor decides before service pack: 6.1 SP1 is not 6.2, and 5.0 SP4 is not 5.1. A higher
    // major wins whatever follows, as 6.0 against 5.1 SP3 shows.
    const VersionConditionCase cases[] = {
        {{kNt, 10, 0, 0}, 6, 2, 0, true}, {{kNt, 6, 3, 0}, 6, 2, 0, true}, {{kNt, 6, 2, 0}, 6, 2, 0, true},
        {{kNt, 6, 1, 1}, 6, 2, 0, false}, {{kNt, 6, 1, 1}, 6, 1, 1, true}, {{kNt, 6, 1, 0}, 6, 1, 1, false},
        {{kNt, 6, 0, 0}, 5, 1, 3, true},  {{kNt, 5, 2, 0}, 5, 1, 3, true}, {{kNt, 5, 0, 4}, 5, 1, 0, false},
        {{kNt, 5, 1, 2}, 5, 1, 3, false},
    };
    for (const VersionConditionCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.system.major << "." << c.system.minor << " SP" << c.system.servicePack
                     << " >= " << c.major << "." << c.minor << " SP" << c.servicePack);
        FakeVersionApi api(c.system);
        EXPECT_EQ(IsWindowsVersionOrGreater(api, c.major, c.minor, c.servicePack), c.expected);
        // Each question must be answered by one VerifyVersionInfo call with the combined mask, not
        // one call per field.
        EXPECT_EQ(api.calls, 1);
    }
}

// Fills only the fields Classify is given here. Everything else stays zero.
OSVERSIONINFOEXA ReportedVersion(DWORD platformId, DWORD major, DWORD minor)
{
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwPlatformId = platformId;
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    return info;
}

TEST(COsDetect, ClassifiesTheReportedVersion)
{
    struct Case
    {
        DWORD platformId;
        DWORD major;
        DWORD minor;
        DWORD expected;
    };
    // On 9x, a major below 4 is the old family and 4.90 upward is Me. On NT, any major up to 4,
    // even 0.0, is NT4. 5.1 and 5.2 are both XP, and 6 upward is Vista or later. Win32s, or any
    // other platform id, is unknown.
    const Case cases[] = {
        {k9x, 3, 95, COsDetect::OS_9X_OLD},
        {k9x, 4, 0, COsDetect::OS_9X},
        {k9x, 4, 89, COsDetect::OS_9X},
        {k9x, 4, 90, COsDetect::OS_ME},
        {kNt, 0, 0, COsDetect::OS_NT4},
        {kNt, 4, 0, COsDetect::OS_NT4},
        {kNt, 5, 0, COsDetect::OS_2000},
        {kNt, 5, 1, COsDetect::OS_XP},
        {kNt, 5, 2, COsDetect::OS_XP},
        {kNt, 6, 0, COsDetect::OS_VISTA_OR_LATER},
        {kNt, 6, 2, COsDetect::OS_VISTA_OR_LATER},
        {kNt, 10, 0, COsDetect::OS_VISTA_OR_LATER},
        {VER_PLATFORM_WIN32s, 3, 10, COsDetect::OS_UNKNOWN},
        {3, 10, 0, COsDetect::OS_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "platform " << c.platformId << ", " << c.major << "." << c.minor);
        EXPECT_EQ(COsDetect::Classify(ReportedVersion(c.platformId, c.major, c.minor)), c.expected);
    }
}

// The Wine machine: 64-bit Windows 10 whose kernel32 says 10.0 while GetVersionEx reports an older,
// compatibility version to this unmanifested program.
TEST(RealSystem, IsSixtyFourBitWindows10)
{
    VnOsVersion version;
    DWORD osId = 0;
    bool wow64 = false;
    ASSERT_TRUE(GetOSDetails(&version, &osId, &wow64));
    EXPECT_EQ(version.major, 10u);
    EXPECT_EQ(version.minor, 0u);
    EXPECT_EQ(version.servicePackMajor, 0);
    EXPECT_EQ(osId, VNOS_WIN10);
    EXPECT_TRUE(wow64);
    EXPECT_TRUE(IsWow64());

    DWORD major = 0;
    DWORD minor = 0;
    bool is64 = false;
    // The overload that takes no proxy returns 0 on success and must still see the 10.0 from
    // kernel32.dll, not the compatibility version.
    EXPECT_EQ(GetOSVersionAnd64Bit(&major, &minor, &is64), 0u);
    EXPECT_EQ(major, 10u);
    EXPECT_EQ(minor, 0u);
    EXPECT_TRUE(is64);
}

TEST(RealSystem, VersionTestsAnswerFromTheSystem)
{
    EXPECT_TRUE(IsVistaOrLater());
    EXPECT_EQ(COsDetect().Get(), static_cast<DWORD>(COsDetect::OS_VISTA_OR_LATER));
    EXPECT_TRUE(IsWindowsVersionOrGreater(5, 1, 0));
    // A major no system reaches must answer false, so a test that always says true would fail
    // here.
    EXPECT_FALSE(IsWindowsVersionOrGreater(99, 0, 0));
}

} // namespace
