/*
 * Tests the bounded readers behind the well-known folders and the cached folder set.
 * ReadFolderVariable and ReadFolderValue return a text only when it has at most
 * kMaxWellKnownFolder characters; otherwise they return empty. Empty is also the result for a
 * missing variable, value or key. The registry reader additionally accepts only string types and
 * takes values with or without a terminator. GetWellKnownFolders reads the machine on its first
 * call and afterwards returns the same object, so later environment changes do not reach it.
 */
#include "platform/Handles.h"
#include "platform/WellKnownFolders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// kLongest sits exactly at the limit and must be kept; kOneTooLong is one character over and must
// be dropped.
const std::wstring kLongest(kMaxWellKnownFolder, L'p');
const std::wstring kOneTooLong(kMaxWellKnownFolder + 1, L'p');

TEST(ReadFolderVariable, KeepsTextsThatFitOnly)
{
    struct Case
    {
        const char* name;
        std::optional<std::wstring> value;
        std::wstring expected;
    };
    const Case cases[] = {
        {"missing", std::nullopt, L""},
        {"empty", L"", L""},
        {"folder", L"C:\\Program Files (x86)", L"C:\\Program Files (x86)"},
        {"longest kept", kLongest, kLongest},
        {"one character too long", kOneTooLong, L""},
        {"far too long", std::wstring(5000, L'q'), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing nullptr deletes the variable, which gives the "missing" case.
        SetEnvironmentVariableW(L"VN_TEST_FOLDER", c.value ? c.value->c_str() : nullptr);
        EXPECT_EQ(ReadFolderVariable(L"VN_TEST_FOLDER"), c.expected);
    }
    // The variable is removed so it cannot leak into later tests.
    SetEnvironmentVariableW(L"VN_TEST_FOLDER", nullptr);
}

class ReadFolderValueTest : public testing::Test
{
protected:
    static constexpr const wchar_t* kKey = L"Software\\VnInstPlatformTest";

    void SetUp() override
    {
        // The key is opened only for setting values; Put() hands m_key's slot to receive the
        // handle.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, m_key.Put(),
                                  nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // The handle is closed before the tree is deleted.
        m_key.Reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    }
    // Stores exactly the given characters, with or without a terminator.
    void SetText(const wchar_t* name, DWORD type, const std::wstring& text, bool terminated)
    {
        // Byte count is characters plus an optional terminator, times two. For example, "C:\ab"
        // gives 10 bytes unterminated and 12 terminated.
        DWORD bytes = static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
        ASSERT_EQ(
            RegSetValueExW(m_key.Get(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
            ERROR_SUCCESS);
    }
    std::wstring Read(const wchar_t* name)
    {
        return ReadFolderValue(HKEY_CURRENT_USER, kKey, name, KEY_WOW64_64KEY);
    }

    CHKey m_key;
};

TEST_F(ReadFolderValueTest, KeepsStoredTextsThatFitOnly)
{
    SetText(L"Folder", REG_SZ, L"C:\\Program Files", true);
    SetText(L"Unterminated", REG_SZ, L"C:\\ab", false);
    SetText(L"Expandable", REG_EXPAND_SZ, L"%SystemDrive%\\Program Files", true);
    SetText(L"Longest", REG_SZ, kLongest, true);
    SetText(L"LongestUnterminated", REG_SZ, kLongest, false);
    SetText(L"TooLong", REG_SZ, kOneTooLong, true);
    SetText(L"TooLongUnterminated", REG_SZ, kOneTooLong, false);
    SetText(L"Binary", REG_BINARY, L"C:\\Program Files", true);
    DWORD number = 7;
    ASSERT_EQ(RegSetValueExW(m_key.Get(), L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                             sizeof(number)),
              ERROR_SUCCESS);

    EXPECT_EQ(Read(L"Folder"), L"C:\\Program Files");
    EXPECT_EQ(Read(L"Unterminated"), L"C:\\ab");
    // REG_EXPAND_SZ comes back as stored, not expanded.
    EXPECT_EQ(Read(L"Expandable"), L"%SystemDrive%\\Program Files");
    EXPECT_EQ(Read(L"Longest"), kLongest);
    EXPECT_EQ(Read(L"LongestUnterminated"), kLongest);
    EXPECT_EQ(Read(L"TooLong"), L"");
    EXPECT_EQ(Read(L"TooLongUnterminated"), L"");
    // The value type decides, not the bytes: string bytes stored as REG_BINARY still give empty.
    EXPECT_EQ(Read(L"Binary"), L"");
    EXPECT_EQ(Read(L"Number"), L"");
    EXPECT_EQ(Read(L"Missing"), L"");
    EXPECT_EQ(ReadFolderValue(HKEY_CURRENT_USER, L"Software\\VnInstNoSuchKey", L"Folder", KEY_WOW64_64KEY),
              L"");
}

// This 32-bit process on 64-bit Wine: the 64-bit registry view names the native Program Files.
TEST(GetWellKnownFolders, ReadsTheMachineOnceAndKeepsIt)
{
    const VnWellKnownFolders& folders = GetWellKnownFolders();
    EXPECT_EQ(_wcsicmp(folders.systemRoot.c_str(), L"C:\\windows"), 0);
    EXPECT_EQ(folders.programFilesDir, L"C:\\Program Files");
    EXPECT_EQ(folders.commonFilesDir, L"C:\\Program Files\\Common Files");
    EXPECT_EQ(folders.programFilesX86, L"C:\\Program Files (x86)");
    EXPECT_EQ(folders.commonProgramFilesX86, L"C:\\Program Files (x86)\\Common Files");
    EXPECT_EQ(folders.programW6432, L"C:\\Program Files");
    EXPECT_EQ(folders.commonProgramW6432, L"C:\\Program Files\\Common Files");
    EXPECT_FALSE(folders.allUsersProfile.empty());
    EXPECT_FALSE(folders.appData.empty());

    std::wstring systemRoot = folders.systemRoot;
    // A changed SystemRoot must not show up, and the same address proves that one cached object is
    // returned.
    SetEnvironmentVariableW(L"SystemRoot", L"D:\\Elsewhere");
    EXPECT_EQ(GetWellKnownFolders().systemRoot, systemRoot);
    EXPECT_EQ(&GetWellKnownFolders(), &folders);
    // The real value is restored for any later tests.
    SetEnvironmentVariableW(L"SystemRoot", systemRoot.c_str());
}

} // namespace
