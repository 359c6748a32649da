/*
 * Loads the PAM fixture packages from the folder named by VN_PAM_FIXTURES and checks each one
 * against the row that expected.txt gives it. It then exercises a loaded PAMFile's lookups, moves
 * and name hash. Accept takes the signature check's place: it passes every package and keeps the
 * header length it was asked to cover, so one test can check that length per version. Capture is
 * registered with the logger for the first test and gathers every reported message, cleared before
 * each package, so the expected message can be searched for in it.
 */
#include "factory/pamsdk/PAMFile.h"
#include "factory/pamsdk/PAMLoaderCore.h"
#include "factory/pamsdk/PAMReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Brenx::Internal::v2::PAMFile;

struct Accept : Brenx::Internal::IPAMSignatureCheck
{
    size_t headerLength = 0;
    bool Verify(const uint8_t*, size_t, size_t length) override
    {
        headerLength = length;
        return true;
    }
};

struct Capture : Basalt::ILoggingHandler
{
    std::wstring text;
    void Report(uint32_t, const char*, const char*, int, const wchar_t* message) override
    {
        text += message;
        text += L"\n";
    }
};

// std::getline yields no field after a trailing separator, so one empty field is added: "a|b|"
// gives "a", "b" and "". An empty text gives no fields at all.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

// An unset variable gives an empty folder, so every path becomes rooted at "/" and Rows() finds
// nothing; the first test's size check then reports this empty value.
std::string Fixtures()
{
    const char* dir = std::getenv("VN_PAM_FIXTURES");
    return dir ? dir : "";
}

// A missing file gives an empty vector rather than an error.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// FNV-1a over 64 bits: each byte is XORed into the hash, which is then multiplied by the prime.
// The result is written as 16 zero-padded lower-case hex digits, so listings compare as plain
// text.
std::string Fnv1a64(const uint8_t* data, size_t size)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 0x100000001B3ull;
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Renders each file in load order as name=length:hash and joins them with ';'. For example, a
// 1280-byte file gives its name, "=1280:" and its 16-digit hash. This is the form of
// expected.txt's last field.
std::string Listing(const PAMFile& package)
{
    std::string listing;
    for (const auto& file : package.Files()) {
        if (!listing.empty())
            listing += ";";
        listing += std::string(file.name.begin(), file.name.end()) + "=" + std::to_string(file.length) + ":" +
                   Fnv1a64(file.data, file.length);
    }
    return listing;
}

struct Row
{
    std::string package, load, extract, message, files;
};

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    std::ifstream in(Fixtures() + "/expected.txt");
    for (std::string line; std::getline(in, line);) {
        // A row is package|load|extract|message|files. Lines with any other field count are
        // skipped, so a message holding '|' would drop its row.
        std::vector<std::string> f = Split(line, '|');
        if (f.size() == 5)
            rows.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
    return rows;
}

// Every fixture package: the outcome, the message and, for a loaded one, each file's length and bytes.
// The signature is taken as sound here; refusing forged ones is the engine's BCrypt check's part.
TEST(PAMLoader, EveryFixtureLoadsOrFailsAsExpected)
{
    std::vector<Row> rows = Rows();
    ASSERT_GT(rows.size(), 40u) << "fixtures missing: " << Fixtures();
    Capture capture;
    ASSERT_EQ(Basalt::CLogger::RegisterHandler(&capture), 0u);
    for (const Row& row : rows) {
        // Accept passes every signature, so rows that expect a signature refusal cannot be
        // reproduced here.
        if (row.load == "badsig")
            continue;
        SCOPED_TRACE(row.package);
        capture.text.clear();
        std::vector<uint8_t> bytes = ReadBytes(Fixtures() + "/" + row.package);
        PAMFile package;
        Accept accept;
        bool loaded =
            Brenx::Internal::LoadPAMFileInternals(bytes.data(), bytes.size(), L"fixture", accept, package);
        EXPECT_EQ(loaded, row.load != "fail");
        std::wstring message(row.message.begin(), row.message.end());
        // A message starting with '>' is cleared, so the search below puts no demand on the log
        // for that row.
        if (message.starts_with(L">"))
            message.clear();
        EXPECT_NE(capture.text.find(message), std::wstring::npos)
            << std::string(capture.text.begin(), capture.text.end());
        // A refused package must be left with no files and no strings, not half filled.
        if (loaded)
            EXPECT_EQ(Listing(package), row.files);
        else
            EXPECT_EQ(package.FileCount() + package.StringCount(), 0u);
    }
    Basalt::CLogger::UnregisterHandler(&capture);
}

TEST(PAMLoader, CheckedSignatureCoversTheVersionsHeaderLength)
{
    // The length Verify receives differs by format version. Each fixture must load for its value
    // to be recorded.
    for (auto [name, length] :
         {std::pair{"v2_plain.pam", 112u}, {"v3_lzma.pam", 125u}, {"v4_plain.pam", 123u}}) {
        std::vector<uint8_t> bytes = ReadBytes(Fixtures() + "/" + name);
        PAMFile package;
        Accept accept;
        ASSERT_TRUE(Brenx::Internal::LoadPAMFileInternals(bytes.data(), bytes.size(), L"f", accept, package))
            << name;
        EXPECT_EQ(accept.headerLength, length) << name;
    }
}

TEST(PAMFile, LooksNamesUpIgnoringCaseInLoadOrder)
{
    std::vector<uint8_t> bytes = ReadBytes(Fixtures() + "/v3_lzma.pam");
    PAMFile package;
    Accept accept;
    ASSERT_TRUE(Brenx::Internal::LoadPAMFileInternals(bytes.data(), bytes.size(), L"f", accept, package));
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // Lookup ignores case over the whole stored path, and a folder prefix such as sub\deep names
    // no file.
    EXPECT_TRUE(package.FindFile(u"SUB\\Deep\\DATA.BIN", data, length));
    EXPECT_EQ(length, 1280u);
    EXPECT_FALSE(package.FindFile(u"sub\\deep", data, length));
    std::u16string_view value;
    EXPECT_TRUE(package.FindString(u"productname", value));
    EXPECT_EQ(value, u"Varnex Sample");
    // Strings keep their load order, so index 1 is the second string read.
    EXPECT_EQ(package.Strings()[1].name, u"Version");
    EXPECT_EQ(package.Version(), 3);

    PAMFile moved;
    // MoveFrom leaves the source empty. After Swap the two exchange contents, so moved holds the
    // emptied state with no body. Clear then empties the loaded package.
    moved.MoveFrom(package);
    EXPECT_EQ(package.FileCount(), 0u);
    EXPECT_FALSE(package.FindString(u"Version", value));
    EXPECT_EQ(moved.FileCount(), 3u);
    package.Swap(moved);
    EXPECT_EQ(package.FileCount(), 3u);
    EXPECT_EQ(moved.Body(), nullptr);
    package.Clear();
    EXPECT_EQ(package.BodyLength(), 0u);
    EXPECT_FALSE(package.FindFile(u"odd.bin", data, length));
}

TEST(PAMFile, HashIsFnv1OverLoweredCodeUnits)
{
    using Brenx::Internal::v2::HashPAMName;
    // The empty name hashes to the FNV-1 basis. Lowering happens per UTF-16 unit before hashing,
    // so É, Ж and Ā match é, ж and ā.
    EXPECT_EQ(HashPAMName(u""), 0x811C9DC5u);
    EXPECT_EQ(HashPAMName(u"a"), 0x050C5D7Eu);
    EXPECT_EQ(HashPAMName(u"A"), 0x050C5D7Eu);
    EXPECT_EQ(HashPAMName(u"\u00C9T\u0416"), HashPAMName(u"\u00E9t\u0436"));
    EXPECT_TRUE(Brenx::Internal::v2::PAMNamesEqual(u"\u0100b", u"\u0101B"));
    EXPECT_FALSE(Brenx::Internal::v2::PAMNamesEqual(u"ab", u"abc"));
}

} // namespace
