/*
 * Writes FullLogs and OemMode values of several registry types into the settings key and checks
 * which ones ReadFullLogsSetting and ReadOemModeSetting treat as on. FullLogs counts only as a
 * four-byte REG_DWORD equal to 1, and OemMode only as the machine-wide REG_SZ "1". The key is
 * deleted before and after each test, so values from one case or run do not reach the next.
 */
#include "app/MachineSettings.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

const char kKey[] = "Software\\VarnexInstaller";

void SetValue(HKEY root, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key;
    // ASSERT_EQ in a void helper returns from the helper only, so the calling test goes on even
    // when the key cannot be created.
    ASSERT_EQ(
        RegCreateKeyExA(root, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void DeleteSettings(HKEY root)
{
    // Deletes through the same 32-bit view that SetValue writes to. The return is ignored, so a
    // key that is already missing causes no failure.
    RegDeleteKeyExA(root, kKey, KEY_WOW64_32KEY, 0);
}

TEST(MachineSettings, FullLogsIsOnOnlyForAFourByteOne)
{
    DeleteSettings(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(ReadFullLogsSetting()) << "absent";
    struct Case
    {
        DWORD type;
        const char* data;
        DWORD size;
        bool on;
    };
    const DWORD one = 1, two = 2;
    const unsigned long long longOne = 1;
    const Case cases[] = {
        {REG_DWORD, reinterpret_cast<const char*>(&one), 4, true},
        {REG_DWORD, reinterpret_cast<const char*>(&two), 4, false},
        {REG_QWORD, reinterpret_cast<const char*>(&longOne), 8, false},
        {REG_SZ, "1", 2, false},
    };
    for (const Case& c : cases) {
        SetValue(HKEY_LOCAL_MACHINE, "FullLogs", c.type, c.data, c.size);
        EXPECT_EQ(ReadFullLogsSetting(), c.on) << c.type << "/" << c.size;
    }
    DeleteSettings(HKEY_LOCAL_MACHINE);
}

// Only the machine-wide value counts: unelevated code of the installing administrator can write
// the per-user one.
TEST(MachineSettings, OemModeIsTheMachineWideStringOne)
{
    const DWORD one = 1;
    const struct
    {
        HKEY root;
        DWORD type;
        const void* data;
        DWORD size;
        bool on;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, REG_SZ, "1", 2, true},
        {HKEY_LOCAL_MACHINE, REG_DWORD, &one, 4, false},
        {HKEY_LOCAL_MACHINE, REG_SZ, "10", 3, false},
        {HKEY_CURRENT_USER, REG_SZ, "1", 2, false},
    };
    for (const auto& c : cases) {
        // Both roots are cleared for each case, so the absent check sees nothing left by the
        // previous case.
        DeleteSettings(HKEY_LOCAL_MACHINE);
        DeleteSettings(HKEY_CURRENT_USER);
        EXPECT_FALSE(ReadOemModeSetting(CLogger())) << "absent";
        SetValue(c.root, "OemMode", c.type, c.data, c.size);
        EXPECT_EQ(ReadOemModeSetting(CLogger()), c.on) << (c.root == HKEY_CURRENT_USER) << " " << c.type;
    }
    DeleteSettings(HKEY_LOCAL_MACHINE);
    DeleteSettings(HKEY_CURRENT_USER);
}

} // namespace
