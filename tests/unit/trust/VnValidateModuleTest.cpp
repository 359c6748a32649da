/*
 * Runs VnValidateModule against this machine's state. It checks the refusal of a null or empty
 * path, the 0 result for signed fixtures, and the 5 result for untrusted ones, which must also
 * stay unloaded. It also checks a cabinet changed after signing, except under Wine, and the
 * default trust-list path.
 */
#include "TrustTestSupport.h"

#include "trust/VnValidateModule.h"

#include <gtest/gtest.h>

namespace {

TEST(VnValidateModule, NullOrEmptyPathIsABadArgument)
{
    EXPECT_EQ(VnValidateModule(nullptr), 87u);
    EXPECT_EQ(VnValidateModule(L""), 87u);
}

// The process-wide gate on this machine: no protection platform, no trust list on disk, the test
// PKI's roots in the machine's root store.
TEST(VnValidateModule, RefusesEveryUntrustedFileWithoutLoadingIt)
{
    EXPECT_EQ(VnValidateModule(TrustFixture(L"varnex.dll").c_str()), 0u);
    EXPECT_EQ(VnValidateModule(TrustFixture(L"varnex.exe").c_str()), 0u);
    EXPECT_EQ(VnValidateModule(TrustFixture(L"varnex.cab").c_str()), 0u);
    const std::wstring refused[] = {
        PlainFixture(L"sample10.dll"), TrustFixture(L"tampered.dll"), TrustFixture(L"other.dll"),
        TrustFixture(L"expired.dll"),  TrustFixture(L"root2.dll"),    TrustFixture(L"other.cab"),
        TrustFixture(L"unsigned.cab"), TrustFixture(L"missing.dll"),
    };
    for (const std::wstring& file : refused) {
        SCOPED_TRACE(testing::Message() << file);
        EXPECT_EQ(VnValidateModule(file.c_str()), 5u);
        // A null module handle shows that the refused file was never mapped into the process.
        EXPECT_EQ(GetModuleHandleW(file.c_str()), nullptr);
    }
}

bool RunsOnWine()
{
    // Wine's ntdll exports wine_get_version and Windows' does not.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(VnValidateModule, RefusesACabinetChangedAfterSigning)
{
    if (RunsOnWine())
        GTEST_SKIP() << "Wine's WinVerifyTrust does not check a cabinet's contents; only Windows shows this";
    EXPECT_EQ(VnValidateModule(TrustFixture(L"tampered.cab").c_str()), 5u);
}

TEST(VnValidateModule, TrustListPathIsUnderTheWindowsDrive)
{
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The first three characters of the Windows folder form its drive root, such as C:\.
    EXPECT_EQ(VnTrust::TrustList::DefaultPath(),
              std::wstring(windows, 3) + L"Program Files\\Common Files\\Varnex\\Platform\\Core\\trusted.js");
}

} // namespace
