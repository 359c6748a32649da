/*
 * Checks that each VnRuntime wrapper forwards to the system path and registry functions, using a
 * scratch tree under HKCU\Software\VnInstTest that the fixture wipes before and after every test.
 * Make writes a key holding the DWORD value "v" = 42, and Exists opens a key read-only, so each
 * call's effect is read back through the plain registry API rather than through the wrapper being
 * tested. The second test drives Resolve with names that do not exist, checking that it returns
 * null, leaves the loader's error code and loads no module.
 */
#include "platform/RuntimeFunctions.h"

#include <gtest/gtest.h>

namespace {

class RuntimeFunctions : public ::testing::Test
{
protected:
    // Clearing first means keys left by an interrupted earlier run cannot make an existence check
    // pass or fail by accident.
    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VnInstTest");
        // RegDeleteTreeW empties the key but leaves the key itself, so the empty root is deleted
        // separately.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VnInstTest");
    }
    // view is OR-ed into the access mask so a caller can pick a WOW64 view; 0 keeps the process's
    // default view.
    static bool Exists(const wchar_t* path, REGSAM view = 0)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    static void Make(const wchar_t* path)
    {
        HKEY key = nullptr;
        // A failed create ends only this helper, not the test, so the caller's later checks report
        // the missing key.
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        DWORD value = 42;
        RegSetValueExW(key, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }
};

TEST_F(RuntimeFunctions, EachFunctionReachesTheSystemImplementation)
{
    EXPECT_TRUE(VnRuntime::PathIsRelativeA("a\\b"));
    EXPECT_FALSE(VnRuntime::PathIsRelativeA("C:\\a"));

    Make(L"Software\\VnInstTest\\get");
    DWORD value = 0, size = sizeof(value);
    EXPECT_EQ(VnRuntime::RegGetValueW(HKEY_CURRENT_USER, L"Software\\VnInstTest\\get", L"v", RRF_RT_REG_DWORD,
                                      nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 42u);
    // Restricting the read to REG_SZ while the stored value is a DWORD must fail with
    // ERROR_UNSUPPORTED_TYPE, which shows that the flags reach the system call.
    EXPECT_EQ(VnRuntime::RegGetValueW(HKEY_CURRENT_USER, L"Software\\VnInstTest\\get", L"v", RRF_RT_REG_SZ,
                                      nullptr, &value, &size),
              ERROR_UNSUPPORTED_TYPE);

    Make(L"Software\\VnInstTest\\tree\\a\\b");
    EXPECT_EQ(VnRuntime::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\VnInstTest\\tree"), ERROR_SUCCESS);
    // Checking that the middle key a is gone shows the whole subtree was removed, not just the
    // leaf.
    EXPECT_FALSE(Exists(L"Software\\VnInstTest\\tree\\a"));

    Make(L"Software\\VnInstTest\\ex");
    EXPECT_EQ(VnRuntime::RegDeleteKeyExW(HKEY_CURRENT_USER, L"Software\\VnInstTest\\ex", 0, 0),
              ERROR_SUCCESS);
    EXPECT_FALSE(Exists(L"Software\\VnInstTest\\ex"));

    Make(L"Software\\VnInstTest\\zw");
    HKEY key = nullptr;
    // ZwDeleteKey needs DELETE access on the handle, and it returns 0 (STATUS_SUCCESS) on success.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VnInstTest\\zw", 0, DELETE | KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(VnRuntime::ZwDeleteKey(key), 0);
    RegCloseKey(key);
    // The deleted key only disappears once its last handle is closed, so existence is checked
    // after RegCloseKey.
    EXPECT_FALSE(Exists(L"Software\\VnInstTest\\zw"));
}

// The missing-function path: older systems lack these exports, which Wine and current Windows
// both have, so the lookup itself is checked with names that do not exist.
TEST_F(RuntimeFunctions, MissingModulesAndFunctionsLeaveTheSystemError)
{
    CModule loaded;
    // The error code is reset before each call so the value checked afterwards can only have come
    // from Resolve.
    SetLastError(0);
    EXPECT_EQ(VnRuntime::Resolve(L"Advapi32.dll", "RegDeleteKeyNowhereW", &loaded), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(VnRuntime::Resolve(L"vn_no_such_module.dll", "RegGetValueW", &loaded), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // After a module that cannot be found, the module holder must still be empty.
    EXPECT_FALSE(loaded);
    EXPECT_NE(VnRuntime::Resolve(L"Advapi32.dll", "RegGetValueW", &loaded), nullptr);
}

} // namespace
