#include "app/MachineSettings.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

const char kKey[] = "Software\\VarnexInstaller";

void SetValue(HKEY root, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExA(root, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void DeleteSettings(HKEY root)
{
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

TEST(MachineSettings, OemModeIsTheStringOne)
{
    DeleteSettings(HKEY_CURRENT_USER);
    EXPECT_FALSE(ReadOemModeSetting());
    const DWORD one = 1;
    SetValue(HKEY_CURRENT_USER, "OemMode", REG_DWORD, &one, 4);
    EXPECT_FALSE(ReadOemModeSetting()) << "a number is not the string";
    SetValue(HKEY_CURRENT_USER, "OemMode", REG_SZ, "10", 3);
    EXPECT_FALSE(ReadOemModeSetting());
    SetValue(HKEY_CURRENT_USER, "OemMode", REG_SZ, "1", 2);
    EXPECT_TRUE(ReadOemModeSetting());
    DeleteSettings(HKEY_CURRENT_USER);
}

} // namespace
