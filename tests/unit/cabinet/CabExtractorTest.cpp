/*
 * Unpacks cabinet fixtures with CabExtractor and checks file contents, folders, name encodings,
 * attributes and times, the refusal of member names that escape the destination and of cabinet
 * sets, the FDI error numbers of damaged cabinets, and the rule of one initialised extractor per
 * thread. Each fixture test clears <temp>\vncab and recreates it with its dest subfolder before
 * and after the test. Extract() opens the fixture as a CHeldFile, then runs Initialize and Extract
 * on one extractor and returns GetErrorNumber.
 */
#include "inf/ops/CabExtractor.h"

#include "platform/Path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Puts "Z:" before the variable's value and joins cabinets\<name>; without VN_FIXTURES the path is
// empty, and every extraction is then expected to fail.
std::string CabinetFixture(const char* name)
{
    const char* folder = std::getenv("VN_FIXTURES");
    return folder ? VnPath::Join(std::string("Z:") + folder, std::string("cabinets\\") + name)
                  : std::string();
}

// Binary mode keeps the CRLF endings the tests compare; a file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Deletes everything below folder but not folder itself, depth first, because RemoveDirectoryW
// needs an empty folder.
void ClearTree(const std::wstring& folder)
{
    std::wstring pattern = folder + L"\\*";
    WIN32_FIND_DATAW found = {};
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = folder + L"\\" + name;
        // Clears read-only and similar bits first, since attributes.cab leaves a read-only file
        // that DeleteFileW would otherwise refuse.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ClearTree(path);
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// Each test unpacks into <temp>\vncab\dest; <temp>\vncab is where an escaping member would land.
class CabExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        m_outer = VnPath::Join(temp, "vncab");
        m_dest = VnPath::Join(m_outer, "dest");
        // Also removes anything an escaping member left in vncab during an earlier run, so the
        // Exists checks start from nothing; CreateDirectoryA on the kept vncab then fails without
        // harm.
        ClearTree(std::wstring(m_outer.begin(), m_outer.end()));
        CreateDirectoryA(m_outer.c_str(), nullptr);
        CreateDirectoryA(m_dest.c_str(), nullptr);
    }
    void TearDown() override { ClearTree(std::wstring(m_outer.begin(), m_outer.end())); }

    // The FDI error number, 0 on success.
    int Extract(const char* fixture)
    {
        CabExtractor extractor;
        if (!extractor.Initialize())
            return -1;
        std::string cabinet = CabinetFixture(fixture);
        CHeldFile held;
        // The result is not checked: a cabinet that could not be held still goes to Extract, and
        // DamagedCabinetsFailWithTheirFdiError expects FDIERROR_USER_ABORT for it.
        held.Open(std::wstring(cabinet.begin(), cabinet.end()));
        BOOL done = extractor.Extract(held, m_dest.c_str());
        int error = extractor.GetErrorNumber();
        // Success and a zero error number must agree for every fixture, failing ones included.
        EXPECT_EQ(done != FALSE, error == 0) << fixture;
        return error;
    }
    std::string Dest(const char* name) const { return VnPath::Join(m_dest, name); }
    std::wstring WideDest(const wchar_t* name) const
    {
        return std::wstring(m_dest.begin(), m_dest.end()) + L"\\" + name;
    }

    std::string m_outer;
    std::string m_dest;
};

TEST_F(CabExtractorTest, UnpacksCompressedMembersIntoSubfolders)
{
    ASSERT_EQ(Extract("payload.cab"), 0);
    EXPECT_EQ(ReadFile(Dest("readme.txt")), "Read me first.\r\n");
    std::string data = ReadFile(Dest("sub\\deep\\data.bin"));
    ASSERT_EQ(data.size(), 70000u);
    // Byte i is (i * 7) % 251; for the last one, 69999 * 7 = 489993, and 489993 - 251 * 1952 = 41.
    // At 70000 bytes the member spans three 32 KiB data blocks.
    EXPECT_EQ(static_cast<unsigned char>(data[69999]), (69999 * 7) % 251);
}

TEST_F(CabExtractorTest, ForwardSlashesBecomeFolders)
{
    ASSERT_EQ(Extract("slashes.cab"), 0);
    EXPECT_TRUE(VnPath::IsDirectory(Dest("dir\\inner")));
    EXPECT_EQ(ReadFile(Dest("dir\\inner\\slash.txt")), "slash\r\n");
    EXPECT_EQ(ReadFile(Dest("dir\\back.txt")), "back\r\n");
}

TEST_F(CabExtractorTest, NamesAreUtf8WhenFlaggedElseCodePage1252)
{
    ASSERT_EQ(Extract("names.cab"), 0);
    EXPECT_NE(GetFileAttributesW(WideDest(L"\u00fcml\u00e4ut\\\u0436\u00e9.txt").c_str()),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(WideDest(L"caf\u00e9.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    // An invalid UTF-8 name in a member flagged as UTF-8 aborts the whole extraction.
    EXPECT_EQ(Extract("badutf8.cab"), FDIERROR_USER_ABORT);
}

FILETIME LastWrite(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

// The day of week is left 0. With local set, the fields are read as local time and converted to
// UTC, which is how FILETIMEs on disk are compared.
FILETIME FromSystemTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, bool local)
{
    SYSTEMTIME time = {year, month, 0, day, hour, minute, second, 0};
    FILETIME stamp = {};
    SystemTimeToFileTime(&time, &stamp);
    FILETIME utc = stamp;
    if (local)
        LocalFileTimeToFileTime(&stamp, &utc);
    return utc;
}

TEST_F(CabExtractorTest, AttributesAreMaskedAndTimesStamped)
{
    ASSERT_EQ(Extract("attributes.cab"), 0);
    // 0x40 (executable) is the cabinet's own bit and never reaches the file. Wine reports the archive
    // bit on every file, so only the others are compared.
    const DWORD shown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(GetFileAttributesW(WideDest(L"readonly.txt").c_str()) & shown,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(WideDest(L"hidden.txt").c_str()) & shown,
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    // readonly.txt must carry its stamp read as local time, and utc.txt its stamp read as UTC.
    FILETIME local = FromSystemTime(2001, 2, 3, 4, 5, 6, true);
    FILETIME readonly = LastWrite(WideDest(L"readonly.txt"));
    EXPECT_EQ(CompareFileTime(&readonly, &local), 0);
    FILETIME utc = FromSystemTime(2020, 12, 31, 23, 58, 30, false);
    FILETIME stamped = LastWrite(WideDest(L"utc.txt"));
    EXPECT_EQ(CompareFileTime(&stamped, &utc), 0);
    // A second run overwrites the read-only copy.
    ASSERT_EQ(Extract("attributes.cab"), 0);
    EXPECT_EQ(ReadFile(Dest("readonly.txt")), "ro\r\n");
}

TEST_F(CabExtractorTest, NamesLeavingTheDestinationAbortBeforeWriting)
{
    // Each fixture also holds good.txt, which must arrive whole. The escaping member must appear
    // nowhere: not in vncab, not at the root of C:, and not in the current folder.
    for (const char* fixture : {"dotdot.cab", "nested_dotdot.cab", "absolute.cab", "drive.cab", "unc.cab"}) {
        EXPECT_EQ(Extract(fixture), FDIERROR_USER_ABORT) << fixture;
        EXPECT_EQ(ReadFile(Dest("good.txt")), "good") << fixture;
        EXPECT_FALSE(VnPath::Exists(VnPath::Join(m_outer, "e.txt"))) << fixture;
        EXPECT_FALSE(VnPath::Exists("C:\\vn_cab_absolute.txt")) << fixture;
        EXPECT_FALSE(VnPath::Exists("C:\\vn_cab_unc.txt")) << fixture;
    }
    // "C:name" is relative to the current folder of drive C.
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    EXPECT_FALSE(VnPath::Exists(VnPath::Join(current, "vn_cab_drive.txt")));
}

TEST_F(CabExtractorTest, CabinetSetsAreRefused)
{
    EXPECT_EQ(Extract("next.cab"), FDIERROR_USER_ABORT);
    EXPECT_EQ(Extract("prev.cab"), FDIERROR_USER_ABORT);
    // A member split across cabinets must not appear as a complete 100-byte file.
    EXPECT_FALSE(VnPath::Exists(Dest("split.txt")) && ReadFile(Dest("split.txt")).size() == 100);
}

TEST_F(CabExtractorTest, DamagedCabinetsFailWithTheirFdiError)
{
    struct Case
    {
        const char* fixture;
        int error;
    };
    // A cabinet that cannot be held (here: missing) is never handed to FDI.
    for (Case c : {Case{"empty.cab", FDIERROR_NOT_A_CABINET}, Case{"notcab.cab", FDIERROR_NOT_A_CABINET},
                   Case{"missing.cab", FDIERROR_USER_ABORT}}) {
        EXPECT_EQ(Extract(c.fixture), c.error) << c.fixture;
    }
    // Only a positive FDI number is required here; its text is printed to help diagnose a failure.
    for (const char* fixture : {"truncated.cab", "header_only.cab", "longname.cab"}) {
        int error = Extract(fixture);
        EXPECT_GT(error, 0) << fixture << ": " << CabErrorText(error);
    }
    // Deeper than MAX_PATH below the destination: Windows refuses the file (error 11), Wine writes it.
    int deep = Extract("deepname.cab");
    std::string folder = m_dest;
    for (int level = 0; level < 4; ++level)
        folder = VnPath::Join(folder, std::string(60, 'd'));
    std::wstring file(folder.begin(), folder.end());
    file = L"\\\\?\\" + file + L"\\ffffff.txt";
    EXPECT_TRUE(deep == FDIERROR_USER_ABORT ||
                (deep == 0 && GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES));
}

TEST_F(CabExtractorTest, TenThousandMembers)
{
    ASSERT_EQ(Extract("many.cab"), 0);
    // The last of the 10,000 members, m09999.txt, holds its own number.
    EXPECT_EQ(ReadFile(Dest("m09999.txt")), "9999");
}

// While first stays initialised, a second extractor on the same thread is refused with
// FDIERROR_USER_ABORT. The slot frees only when Destroy is called, and a new thread gets a free
// slot of its own.
TEST(CabExtractorSlotTest, OneInitialisedExtractorPerThread)
{
    CabExtractor first;
    ASSERT_TRUE(first.Initialize());
    CabExtractor second;
    EXPECT_FALSE(second.Initialize());
    EXPECT_EQ(second.GetErrorNumber(), FDIERROR_USER_ABORT);
    // Another thread has a slot of its own.
    bool otherThread = false;
    std::thread([&] {
        CabExtractor own;
        otherThread = own.Initialize() != FALSE;
    }).join();
    EXPECT_TRUE(otherThread);
    first.Destroy();
    EXPECT_TRUE(second.Initialize());
}

// The extractor belongs to the thread that created it: Initialize from another thread fails, and
// so does Extract after the creating thread has initialised it.
TEST(CabExtractorSlotTest, UseFromAnotherThreadFails)
{
    CabExtractor extractor;
    BOOL initialised = TRUE;
    std::thread([&] { initialised = extractor.Initialize(); }).join();
    EXPECT_FALSE(initialised);
    ASSERT_TRUE(extractor.Initialize());
    BOOL extracted = TRUE;
    std::string cabinet = CabinetFixture("payload.cab");
    CHeldFile held;
    ASSERT_EQ(held.Open(std::wstring(cabinet.begin(), cabinet.end())), 0u);
    std::thread([&] { extracted = extractor.Extract(held, "C:\\"); }).join();
    EXPECT_FALSE(extracted);
}

TEST(CabExtractorSlotTest, ErrorTexts)
{
    // Numbers above 11 and negative numbers share the text "Unknown error".
    EXPECT_STREQ(CabErrorText(0), "No error");
    EXPECT_STREQ(CabErrorText(4), "Corrupt cabinet");
    EXPECT_STREQ(CabErrorText(11), "Application aborted");
    EXPECT_STREQ(CabErrorText(12), "Unknown error");
    EXPECT_STREQ(CabErrorText(-1), "Unknown error");
}

} // namespace
