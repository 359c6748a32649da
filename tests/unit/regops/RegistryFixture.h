#pragma once
#include "platform/Handles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// The registry suites work below HKLM\Software\VnRegOpsTest, in both views.
namespace VnRegTest {

inline constexpr const char* kKey = "Software\\VnRegOpsTest";

// Removes the test key from both views, without following the links the tests leave below it.
void RemoveTestKeys();

// view is KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0; paths are below HKLM.
void WriteValue(REGSAM view, const std::string& path, const char* name, DWORD type,
                const std::vector<BYTE>& data);
void WriteString(REGSAM view, const std::string& path, const char* name, const std::string& text);
// The stored value, or nothing when it or its key is missing.
std::optional<std::vector<BYTE>> ReadValue(REGSAM view, const std::string& path, const char* name,
                                           DWORD* type = nullptr);
std::optional<std::string> ReadString(REGSAM view, const std::string& path, const char* name);
bool KeyExists(REGSAM view, const std::string& path);
// The key itself is a link (never what it may link to).
bool LinkExists(REGSAM view, const std::string& path);
// The plain value of a scrambled value of the test key through VnRegReadValue, or its error.
LONG ReadScrambled(DWORD options, const char* name, DWORD* type, std::vector<BYTE>* data);
// The native path of HKLM\<path> in the view.
std::wstring NativePath(REGSAM view, const std::string& path);

} // namespace VnRegTest

// Each test starts and ends without the test key.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { VnRegTest::RemoveTestKeys(); }
    void TearDown() override { VnRegTest::RemoveTestKeys(); }
};
