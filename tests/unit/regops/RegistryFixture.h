#pragma once
#include "platform/Handles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Keys of the registry suites under HKLM\Software\VnRegOpsTest, in both views; each test starts and
// ends without them.
class RegistryTest : public ::testing::Test
{
protected:
    static constexpr const char* kKey = "Software\\VnRegOpsTest";
    static constexpr const wchar_t* kWideKey = L"Software\\VnRegOpsTest";

    void SetUp() override;
    void TearDown() override;

    // view is KEY_WOW64_32KEY or KEY_WOW64_64KEY; paths are below HKLM.
    static void WriteValue(REGSAM view, const std::string& path, const char* name, DWORD type,
                           const std::vector<BYTE>& data);
    static void WriteString(REGSAM view, const std::string& path, const char* name, const std::string& text);
    // The stored value, or nothing when it or its key is missing.
    static std::optional<std::vector<BYTE>> ReadValue(REGSAM view, const std::string& path, const char* name,
                                                      DWORD* type = nullptr);
    static std::optional<std::string> ReadString(REGSAM view, const std::string& path, const char* name);
    static bool KeyExists(REGSAM view, const std::string& path);
    // The key itself, never what it may link to.
    static bool LinkExists(REGSAM view, const std::string& path);
    // The native path of HKLM\<path> in the view.
    static std::wstring NativePath(REGSAM view, const std::string& path);

private:
    static void RemoveTestKey(REGSAM view);
};
