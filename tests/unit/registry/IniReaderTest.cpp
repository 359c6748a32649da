#include "platform/IniReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using Basalt::CBaseIniReader;
using Basalt::CObfuscatedIniReader;

// Return codes the readers give for success, a missing section or key, and a value that cannot be
// decoded.
constexpr DWORD kOk = ERROR_SUCCESS;
constexpr DWORD kNotFound = ERROR_FILE_NOT_FOUND;
constexpr DWORD kInvalidData = ERROR_INVALID_DATA;

class IniReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + L"vninst_ini_test.ini";
        WriteFile("[Main]\r\nName=Value One\r\nCount=3\r\n[Other]\r\nkey=x\r\n");
    }
    void TearDown() override { DeleteFileW(m_path.c_str()); }
    void WriteFile(const char* text)
    {
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
        CloseHandle(file);
    }
    std::wstring RawValue(const wchar_t* section, const wchar_t* key)
    {
        wchar_t buffer[256] = {};
        GetPrivateProfileStringW(section, key, L"", buffer, ARRAYSIZE(buffer), m_path.c_str());
        return buffer;
    }

    std::wstring m_path;
};

TEST_F(IniReader, LoadsSectionsAndFindsNamesWithoutRegardToCase)
{
    CBaseIniReader reader;
    ASSERT_EQ(reader.Load(m_path.c_str()), kOk);
    // Names come back in file order with their stored case, whatever case the lookup used.
    EXPECT_EQ(reader.SectionNames(), (std::vector<std::wstring>{L"Main", L"Other"}));
    EXPECT_EQ(reader.KeyNames(L"main"), (std::vector<std::wstring>{L"Name", L"Count"}));
    std::wstring value;
    EXPECT_EQ(reader.GetString(L"MAIN", L"name", &value), kOk);
    EXPECT_EQ(value, L"Value One");
    EXPECT_EQ(reader.GetString(L"Main", L"missing", &value), kNotFound);
    EXPECT_EQ(reader.GetString(L"Missing", L"Name", &value), kNotFound);

    CBaseIniReader empty;
    // A missing file loads as an empty document with no error; only a null path is refused.
    EXPECT_EQ(empty.Load((m_path + L".absent").c_str()), kOk);
    EXPECT_TRUE(empty.SectionNames().empty());
    EXPECT_EQ(empty.Load(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(IniReader, ChangesReachTheFileAndTheMemory)
{
    CBaseIniReader reader;
    ASSERT_EQ(reader.Load(m_path.c_str()), kOk);
    const BYTE blob[] = {0x00, 0x7F, 0xFF, 0x10};
    // The key keeps its stored case and the new section is added last. The reloaded reader proves
    // each change reached the file, not just memory.
    ASSERT_EQ(reader.SetString(L"main", L"Name", L"changed"), kOk);
    ASSERT_EQ(reader.SetString(L"New", L"k", L"v"), kOk);
    ASSERT_EQ(reader.SetStruct(L"New", L"blob", blob, sizeof(blob)), kOk);
    ASSERT_EQ(reader.DeleteKey(L"Main", L"Count"), kOk);
    ASSERT_EQ(reader.DeleteSection(L"other"), kOk);

    CBaseIniReader reloaded;
    ASSERT_EQ(reloaded.Load(m_path.c_str()), kOk);
    for (const CBaseIniReader* r :
         {static_cast<const CBaseIniReader*>(&reader), static_cast<const CBaseIniReader*>(&reloaded)}) {
        std::wstring value;
        EXPECT_EQ(r->GetString(L"Main", L"Name", &value), kOk);
        EXPECT_EQ(value, L"changed");
        EXPECT_EQ(r->GetString(L"New", L"k", &value), kOk);
        EXPECT_EQ(r->GetString(L"Main", L"Count", &value), kNotFound);
        EXPECT_EQ(r->SectionNames(), (std::vector<std::wstring>{L"Main", L"New"}));
        BYTE read[4] = {};
        EXPECT_EQ(r->GetStruct(L"New", L"blob", read, sizeof(read)), kOk);
        EXPECT_EQ(memcmp(read, blob, sizeof(blob)), 0);
        // A 4-byte struct read into a 3-byte buffer is refused: the size must match exactly.
        EXPECT_EQ(r->GetStruct(L"New", L"blob", read, 3), kInvalidData);
    }
}

TEST_F(IniReader, MalformedStructsAreInvalidData)
{
    // None of the three values reads as a 2-byte struct; each fails with ERROR_INVALID_DATA rather
    // than success.
    WriteFile("[S]\r\nsum=0102FF\r\nhex=01ZZ01\r\nok=0102 03\r\n");
    CBaseIniReader reader;
    ASSERT_EQ(reader.Load(m_path.c_str()), kOk);
    BYTE read[2];
    for (const wchar_t* key : {L"sum", L"hex", L"ok"})
        EXPECT_EQ(reader.GetStruct(L"S", key, read, sizeof(read)), kInvalidData) << key;
}

TEST_F(IniReader, RelativePathsAreTakenFromTheCurrentFolder)
{
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    std::wstring folder = m_path.substr(0, m_path.rfind(L'\\'));
    // The relative name is resolved at Load. The folder is restored before Path is read, so the
    // stored full path does not depend on the current folder.
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    CBaseIniReader reader;
    EXPECT_EQ(reader.Load(L"vninst_ini_test.ini"), kOk);
    SetCurrentDirectoryW(saved);
    EXPECT_EQ(_wcsicmp(reader.Path().c_str(), m_path.c_str()), 0);
    EXPECT_EQ(reader.SectionNames().size(), 2u);
}

TEST_F(IniReader, ScrambledValuesRoundTripInTheirFixedForm)
{
    // Values range from empty up to 45 x or 15 CJK characters. Both limits come to 45 bytes in
    // UTF-8, and one more character is refused in the next test.
    const std::wstring values[] = {L"", L"{0D9B3C56-1F6A-4A2B-9E7D-6C1A2B3C4D5E}", std::wstring(45, L'x'),
                                   std::wstring(15, L'\u4e16')};
    CObfuscatedIniReader reader;
    ASSERT_EQ(reader.Load(m_path.c_str()), kOk);
    for (size_t i = 0; i < std::size(values); ++i) {
        std::wstring key = L"k" + std::to_wstring(i);
        ASSERT_EQ(reader.SetString(L"Secret", key.c_str(), values[i].c_str()), kOk) << i;
        std::wstring raw = RawValue(L"Secret", key.c_str());
        // Every value, the empty one included, takes 74 characters on disk behind the same
        // 9-character prefix, so the raw length says nothing of the value's length.
        EXPECT_EQ(raw.size(), 74u) << i;
        EXPECT_EQ(raw.substr(0, 9), L"_564E5247") << i;
    }
    CObfuscatedIniReader reloaded;
    ASSERT_EQ(reloaded.Load(m_path.c_str()), kOk);
    for (size_t i = 0; i < std::size(values); ++i) {
        std::wstring key = L"k" + std::to_wstring(i);
        std::wstring value = L"?";
        EXPECT_EQ(reloaded.GetString(L"Secret", key.c_str(), &value), kOk) << i;
        EXPECT_EQ(value, values[i]) << i;
    }
    // Plain values are read as they stand.
    std::wstring plain;
    EXPECT_EQ(reloaded.GetString(L"Main", L"Name", &plain), kOk);
    EXPECT_EQ(plain, L"Value One");
}

TEST_F(IniReader, ScrambledValuesOverTheLimitOrDamagedAreRefused)
{
    CObfuscatedIniReader reader;
    ASSERT_EQ(reader.Load(m_path.c_str()), kOk);
    ASSERT_EQ(reader.SetString(L"Secret", L"k", L"original"), kOk);
    // An over-long value fails with ERROR_INSUFFICIENT_BUFFER and leaves the stored value as it
    // was.
    for (const std::wstring& tooLong : {std::wstring(46, L'x'), std::wstring(16, L'\u4e16')}) {
        EXPECT_EQ(reader.SetString(L"Secret", L"k", tooLong.c_str()),
                  static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::wstring value;
        EXPECT_EQ(reader.GetString(L"Secret", L"k", &value), kOk);
        EXPECT_EQ(value, L"original");
    }

    std::wstring good = RawValue(L"Secret", L"k");
    std::wstring flipped = good;
    // Three damaged forms: one character changed, one character outside ASCII, and the right
    // prefix and length (9 + 65 = 74) with filler. Each must read as invalid data, not as some
    // other value.
    flipped[30] = flipped[30] == L'A' ? L'B' : L'A';
    std::wstring wide = good;
    wide[40] = L'\u00e9';
    for (const std::wstring& bad : {flipped, wide, L"_564E5247" + std::wstring(65, L'A')}) {
        ASSERT_TRUE(WritePrivateProfileStringW(L"Secret", L"bad", bad.c_str(), m_path.c_str()));
        CObfuscatedIniReader reloaded;
        ASSERT_EQ(reloaded.Load(m_path.c_str()), kOk);
        std::wstring value;
        EXPECT_EQ(reloaded.GetString(L"Secret", L"bad", &value), kInvalidData);
    }
}

} // namespace
