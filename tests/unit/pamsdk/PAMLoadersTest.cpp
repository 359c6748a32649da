/*
 * Checks the PAM package loader and extractor against fixture packages in the folder named by
 * VN_FIXTURES. For each package, expected.txt gives whether loading and extraction should succeed,
 * a message the loader must report, and the lengths and hashes of the extracted files. Capture
 * collects logger output during each load. Further tests cover entry names that point outside the
 * output folder, missing inputs, CNG calls made to fail through a BCryptAPI subclass, and
 * vnpam-built packages compared byte for byte with their source files.
 */
#include "factory/pamsdk/PAMLoaders.h"
#include "factory/pamsdk/PAMReport.h"

#include "support/ScriptFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One line of expected.txt: the package file name, the load and extract outcomes ("ok" for
// success, anything else for failure, and "-" to skip extraction), an expected message, and the
// file listing.
struct Row
{
    std::string package, load, extract, message, files;
};

std::string FixtureFolder()
{
    // When VN_FIXTURES is unset this returns an empty string, so Rows finds no file and the
    // row-count assertion fails, printing the empty folder.
    const char* folder = std::getenv("VN_FIXTURES");
    return folder ? std::string("Z:") + folder + "\\pam" : std::string();
}

std::wstring Wide(const std::string& text)
{
    // Widens byte by byte, which gives the right result only for ASCII text.
    return std::wstring(text.begin(), text.end());
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    std::ifstream in(FixtureFolder() + "\\expected.txt");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');)
            f.push_back(field);
        // Pads short lines with empty fields and drops any extra ones, so every row has exactly
        // five.
        f.resize(5);
        rows.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
    return rows;
}

struct Capture : Basalt::ILoggingHandler
{
    // Registered for its whole lifetime. A new one is made for each package, so text holds only
    // that load's reports.
    Capture() { Basalt::CLogger::RegisterHandler(this); }
    ~Capture() override { Basalt::CLogger::UnregisterHandler(this); }
    void Report(uint32_t, const char*, const char* function, int, const wchar_t* message) override
    {
        // Each report becomes "function: message" on its own line.
        text += Wide(function) + L": " + message + L"\n";
    }
    std::wstring text;
};

std::string Fnv1a64(const std::string& data)
{
    // 64-bit FNV-1a over the bytes, printed as 16 lowercase hex digits.
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : data)
        h = (h ^ c) * 0x100000001B3ull;
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Each "name=length:fnv" of the listing names a file that the extraction wrote with those bytes.
void ExpectExtracted(const std::string& listing, const std::string& folder)
{
    std::stringstream entries(listing);
    for (std::string entry; std::getline(entries, entry, ';');) {
        std::string name = entry.substr(0, entry.find('='));
        std::string bytes = VnTest::ReadFileBytes(Wide(folder + "\\" + name));
        // Rebuilding the entry from the file read back fails when the file is missing, since its
        // length reads as 0, or when its bytes differ.
        EXPECT_EQ(name + "=" + std::to_string(bytes.size()) + ":" + Fnv1a64(bytes), entry);
    }
}

// The engine's loader with its compiled test key and real BCrypt: every fixture package.
TEST(PAMLoaders, EveryFixtureLoadsAndExtractsAsExpected)
{
    std::vector<Row> rows = Rows();
    // Requiring more than 40 rows catches a missing or truncated expected.txt.
    ASSERT_GT(rows.size(), 40u) << FixtureFolder();
    std::string root = VnTest::TestFolderPath("pam", false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.package);
        std::wstring path = Wide(FixtureFolder() + "\\" + row.package);
        Capture capture;
        Brenx::PAMFile package;
        EXPECT_EQ(Brenx::LoadPAMFile(path.c_str(), package), row.load == "ok");
        // An empty file cannot be mapped at all.
        std::string message =
            row.package == "empty.pam" ? "Failed to get buffer from memory mapped file" : row.message;
        // A message starting with ">" is not checked.
        if (!message.starts_with(">")) {
            EXPECT_NE(capture.text.find(Wide(message)), std::wstring::npos)
                << std::string(capture.text.begin(), capture.text.end());
        }
        if (row.extract == "-")
            continue;
        ASSERT_TRUE(VnTest::RecreateFolder(root));
        // Output goes into a freshly recreated folder each time, so a previous package's files
        // cannot make a check pass.
        EXPECT_EQ(Brenx::ExtractPAMFile(path.c_str(), Wide(root + "\\out").c_str()), row.extract == "ok");
        if (row.extract == "ok")
            ExpectExtracted(row.files, root + "\\out");
    }
}

TEST(PAMLoaders, NamesThatLeaveTheFolderAreRefusedAfterTheHarmlessFile)
{
    std::string root = VnTest::TestFolderPath("pamnames", false);
    std::string out = root + "\\a\\out";
    for (const char* name : {"dotdot", "nested_dotdot", "absolute", "drive", "device", "unc", "stream"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(VnTest::RecreateFolder(root));
        std::wstring path = Wide(FixtureFolder() + "\\name_" + name + ".pam");
        EXPECT_FALSE(Brenx::ExtractPAMFile(path.c_str(), Wide(out).c_str()));
        // The harmless entry that comes before the bad name is still written.
        EXPECT_TRUE(VnTest::Exists(out + "\\good.txt"));
        EXPECT_FALSE(VnTest::Exists(root + "\\a\\evil.txt"));
        EXPECT_FALSE(VnTest::Exists(root + "\\evil.txt"));
        EXPECT_FALSE(VnTest::Exists("C:\\evil.txt"));
    }
}

TEST(PAMLoaders, MissingFileAndParametersAreReported)
{
    Capture capture;
    Brenx::PAMFile package;
    EXPECT_FALSE(Brenx::LoadPAMFile(L"C:\\no\\such.pam", package));
    EXPECT_NE(capture.text.find(L"File does not exits: C:\\no\\such.pam"), std::wstring::npos);
    // An empty package path, an empty output path and a missing package all fail extraction.
    EXPECT_FALSE(Brenx::ExtractPAMFile(L"", L"C:\\out"));
    EXPECT_FALSE(Brenx::ExtractPAMFile(L"C:\\no\\such.pam", L""));
    EXPECT_FALSE(Brenx::ExtractPAMFile(L"C:\\no\\such.pam", L"C:\\out"));
}

// A CNG step that fails makes the check fail like a wrong signature.
class FailingStep : public Brenx::BCryptAPI
{
public:
    // Step 0 fails opening the provider, step 1 fails hashing and step 2 fails importing the key;
    // any other value lets every call through.
    explicit FailingStep(int step) : m_step(step) {}
    NTSTATUS OpenAlgorithmProvider(BCRYPT_ALG_HANDLE* a, LPCWSTR id, LPCWSTR i, ULONG f) override
    {
        return m_step == 0 ? static_cast<NTSTATUS>(STATUS_INVALID_PARAMETER)
                           : BCryptAPI::OpenAlgorithmProvider(a, id, i, f);
    }
    NTSTATUS HashData(BCRYPT_HASH_HANDLE h, PUCHAR in, ULONG n, ULONG f) override
    {
        return m_step == 1 ? static_cast<NTSTATUS>(STATUS_INVALID_PARAMETER)
                           : BCryptAPI::HashData(h, in, n, f);
    }
    NTSTATUS ImportKeyPair(BCRYPT_ALG_HANDLE a, BCRYPT_KEY_HANDLE k, LPCWSTR t, BCRYPT_KEY_HANDLE* o,
                           PUCHAR in, ULONG n, ULONG f) override
    {
        return m_step == 2 ? static_cast<NTSTATUS>(STATUS_INVALID_PARAMETER)
                           : BCryptAPI::ImportKeyPair(a, k, t, o, in, n, f);
    }

private:
    int m_step;
};

TEST(PAMLoaders, AFailingCngStepFailsTheSignatureCheck)
{
    std::wstring path = Wide(FixtureFolder() + "\\v4_plain.pam");
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        Capture capture;
        FailingStep api(step);
        Brenx::PAMFile package;
        // Only step 3, where no call fails, loads the package. Every other step must report an
        // invalid signature.
        EXPECT_EQ(Brenx::LoadPAMFile(path.c_str(), package, api, Brenx::PAMPublicKey()), step == 3);
        EXPECT_EQ(capture.text.find(L"Signature check failed. Invalid signature.") != std::wstring::npos,
                  step != 3);
    }
}

// Packages that vnpam made from a product folder, every version, stored and compressed (with BCJ2 for the
// executables): the engine's loader reads them and extracts the folder's bytes.
TEST(PAMLoaders, PackagesMadeByVnpamLoadAndExtract)
{
    std::string made = FixtureFolder() + "\\vnpam";
    std::ifstream variants(made + "\\made.txt");
    std::string root = VnTest::TestFolderPath("vnpam", false);
    int count = 0;
    for (std::string variant; std::getline(variants, variant); ++count) {
        SCOPED_TRACE(variant);
        std::wstring path = Wide(made + "\\" + variant + ".pam");
        Brenx::PAMFile package;
        ASSERT_TRUE(Brenx::LoadPAMFile(path.c_str(), package));
        // The second character of each variant name is the version digit.
        EXPECT_EQ(package.Version(), variant[1] - '0');
        std::u16string_view value;
        EXPECT_TRUE(package.FindString(u"PRODUCTNAME", value));
        EXPECT_EQ(value, u"Varnex Sample");
        ASSERT_EQ(package.FileCount(), 4u);
        ASSERT_TRUE(VnTest::RecreateFolder(root));
        ASSERT_TRUE(Brenx::ExtractPAMFile(path.c_str(), Wide(root).c_str()));
        for (const char* name : {"bin\\app.exe", "bin\\helper.dll", "docs\\en\\notes.txt", "readme.txt"}) {
            std::string expected = VnTest::ReadFileBytes(Wide(made + "\\src\\" + name));
            EXPECT_GT(expected.size(), 0u) << name;
            EXPECT_TRUE(VnTest::ReadFileBytes(Wide(root + "\\" + name)) == expected) << name;
        }
    }
    // made.txt must list exactly five variants.
    EXPECT_EQ(count, 5);
}

} // namespace
