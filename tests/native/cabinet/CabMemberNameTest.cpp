/*
 * Tests IsSafeMemberName on a table of names, and ScanCabinet on cabinets built byte by byte in
 * memory. CabinetBytes holds the bytes: Cabinet() writes the header and one folder entry,
 * AddMember appends file-table entries, and Finish writes the member count and total size, so it
 * must follow the last AddMember. The tests then cut or damage those bytes and check the
 * ScanResult along with the member count, names, sizes and attributes read back.
 */
#include "inf/ops/CabMemberName.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct NameCase
{
    const char* name;
    bool safe;
};

// Each NameCase below runs as its own test.
class MemberNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(MemberNameTest, StaysInsideTheDestination)
{
    EXPECT_EQ(VnCab::IsSafeMemberName(GetParam().name), GetParam().safe) << GetParam().name;
}

// Relative names with either separator pass. Empty names, parent steps, roots, drives, streams,
// doubled or trailing separators, dot segments, device names with or without extension and in any
// case, and control or wildcard characters fail. COM10 is allowed, and the last four cases are
// near misses of the superscript port names that stay allowed.
INSTANTIATE_TEST_SUITE_P(
    Names, MemberNameTest,
    ::testing::Values(
        NameCase{"readme.txt", true}, NameCase{"sub\\deep\\data.bin", true},
        NameCase{"dir/inner/slash.txt", true}, NameCase{".hidden", true}, NameCase{"a..b.txt", true},
        NameCase{"console.txt", true}, NameCase{"COM10.txt", true}, NameCase{"caf\xe9.txt", true},
        NameCase{"\xc3\xbc\\x.txt", true}, NameCase{"", false}, NameCase{"..\\e.txt", false},
        NameCase{"../e.txt", false}, NameCase{"sub\\..\\..\\e.txt", false}, NameCase{"sub/..", false},
        NameCase{"...\\e.txt", false}, NameCase{". .\\e.txt", false}, NameCase{"\\abs.txt", false},
        NameCase{"/abs.txt", false}, NameCase{"\\\\server\\share\\x.txt", false},
        NameCase{"\\\\?\\C:\\x.txt", false}, NameCase{"C:\\x.txt", false}, NameCase{"C:x.txt", false},
        NameCase{"file.txt:stream", false}, NameCase{"sub\\\\x.txt", false}, NameCase{"sub\\", false},
        NameCase{"sub\\.\\x.txt", false}, NameCase{"CON", false}, NameCase{"sub\\nul.txt", false},
        NameCase{"lpt1", false}, NameCase{"Com3.log", false}, NameCase{"a\tb.txt", false},
        NameCase{"a*b.txt", false}, NameCase{"a|b.txt", false},
        // Superscript port numbers, in code page 1252 and in UTF-8.
        NameCase{"COM\xb9", false}, NameCase{"lpt\xb2.txt", false}, NameCase{"sub\\LPT\xb3", false},
        NameCase{"COM\xc2\xb9.log", false}, NameCase{"Lpt\xc2\xb3", false}, NameCase{"COM\xbc.txt", true},
        NameCase{"LPT\xc2\xbc", true}, NameCase{"COM\xc2", true}, NameCase{"COM\xb9\xb9", true}));

TEST(MemberNameTest, LengthLimitIsTheFormats)
{
    // The limit is inclusive: kMaxMemberName characters pass, one more fails.
    EXPECT_TRUE(VnCab::IsSafeMemberName(std::string(VnCab::kMaxMemberName, 'n')));
    EXPECT_FALSE(VnCab::IsSafeMemberName(std::string(VnCab::kMaxMemberName + 1, 'n')));
}

// A cabinet's header and file table as the format lays them out; no member data is needed.
struct CabinetBytes
{
    std::vector<uint8_t> bytes;

    // Little-endian, overwriting bytes that must already exist; it never grows the buffer.
    void U16(size_t at, uint16_t value)
    {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    void U32(size_t at, uint32_t value)
    {
        U16(at, static_cast<uint16_t>(value));
        U16(at + 2, static_cast<uint16_t>(value >> 16));
    }
    void Append(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
    void AppendZero(size_t count) { bytes.insert(bytes.end(), count, 0); }
    // A 16-byte entry with size at offset 0, folder at 8 and attributes at 14, the rest zero, then
    // the name and its NUL.
    void AddMember(const std::string& name, uint16_t folder = 0, uint32_t size = 0, uint16_t attributes = 0)
    {
        size_t at = bytes.size();
        AppendZero(16);
        U32(at, size);
        U16(at + 8, folder);
        U16(at + 14, attributes);
        Append(name);
        AppendZero(1);
    }
    void Finish(uint16_t members)
    {
        U16(28, members);
        // Total cabinet size at offset 8 and member count at 28; damaging either one later makes
        // the scan Corrupt.
        U32(8, static_cast<uint32_t>(bytes.size()));
    }
    VnCab::ScanReport Scan() const { return VnCab::ScanCabinet(bytes.data(), bytes.size()); }
};

// Header (36 bytes), optional set names, one folder entry (8 bytes); the file table follows.
CabinetBytes Cabinet(uint16_t flags = 0, const std::string& setNames = "")
{
    CabinetBytes cab;
    cab.Append("MSCF");
    cab.AppendZero(32);
    cab.U16(24, 0x0103);
    cab.U16(26, 1);
    cab.U16(30, flags);
    // Set names sit between the 36-byte header and the folder entry.
    cab.Append(setNames);
    cab.AppendZero(8);
    // File-table offset at 16: with no set names 36 + 8 = 44, where the first member's entry
    // begins, and its folder field sits at 44 + 8.
    cab.U32(16, static_cast<uint32_t>(cab.bytes.size()));
    return cab;
}

TEST(ScanCabinetTest, ListsMembersAndReportsTheFirstUnsafeName)
{
    CabinetBytes cab = Cabinet();
    cab.AddMember("good.txt");
    // Scanning goes on past an unsafe name: all three members are counted, and only the first
    // unsafe name is kept.
    cab.AddMember("..\\e.txt");
    cab.AddMember("\\abs.txt");
    cab.Finish(3);
    VnCab::ScanReport report = cab.Scan();
    EXPECT_EQ(report.result, VnCab::ScanResult::UnsafeName);
    EXPECT_EQ(report.members, 3u);
    EXPECT_EQ(report.unsafeName, "..\\e.txt");

    CabinetBytes clean = Cabinet();
    // 70000 needs more than 16 bits, so the full 32-bit size field must be read.
    clean.AddMember("a.txt", 0, 70000);
    clean.AddMember("sub/b.txt", 0, 5, VnCab::kAttributeNameIsUtf8);
    clean.Finish(2);
    VnCab::ScanReport listed = clean.Scan();
    EXPECT_EQ(listed.result, VnCab::ScanResult::Ok);
    EXPECT_EQ(listed.names, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    EXPECT_EQ(listed.sizes, (std::vector<uint32_t>{70000, 5}));
    EXPECT_EQ(listed.attributes, (std::vector<uint16_t>{0, VnCab::kAttributeNameIsUtf8}));
}

TEST(ScanCabinetTest, SetsAreReportedButUnsafeNamesOutrankThem)
{
    // Flag 0x0002 with two NUL-terminated set names, 15 bytes in all.
    CabinetBytes next = Cabinet(0x0002, std::string("next.cab\0disk2\0", 15));
    next.AddMember("a.txt");
    next.Finish(1);
    EXPECT_EQ(next.Scan().result, VnCab::ScanResult::Spanning);

    CabinetBytes continued = Cabinet();
    // No flags, but a folder value of 0xFFFD also gives Spanning.
    continued.AddMember("a.txt", 0xFFFD);
    continued.Finish(1);
    EXPECT_EQ(continued.Scan().result, VnCab::ScanResult::Spanning);

    CabinetBytes both = Cabinet();
    both.AddMember("a.txt", 0xFFFE);
    both.AddMember("../b.txt");
    both.Finish(2);
    // With both a set marker and an unsafe name present, UnsafeName wins.
    EXPECT_EQ(both.Scan().result, VnCab::ScanResult::UnsafeName);
}

TEST(ScanCabinetTest, DamagedTablesAreCorruptAtEveryCut)
{
    CabinetBytes cab = Cabinet();
    for (int i = 0; i < 50; ++i)
        cab.AddMember("member" + std::to_string(i) + ".txt");
    cab.Finish(50);
    ASSERT_EQ(cab.Scan().result, VnCab::ScanResult::Ok);
    // Every prefix is read within its bounds (the sanitizers watch) and never passes as whole.
    for (size_t size = 0; size < cab.bytes.size(); ++size) {
        // Copied into its own vector so that the sanitizers catch any read past the cut.
        std::vector<uint8_t> cut(cab.bytes.begin(), cab.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        VnCab::ScanResult result = VnCab::ScanCabinet(cut.data(), cut.size()).result;
        EXPECT_TRUE(result == VnCab::ScanResult::NotCabinet || result == VnCab::ScanResult::Corrupt) << size;
    }
}

TEST(ScanCabinetTest, InconsistentHeadersAreRefused)
{
    struct Damage
    {
        const char* what;
        void (*apply)(CabinetBytes&);
        VnCab::ScanResult expected;
    };
    // Offsets touched: 0 signature, 16 file-table offset, 28 member count, 52 the only member's
    // folder while just one folder exists, 30 flags with 36 reserve size, and 8 total size.
    const Damage damages[] = {
        {"signature", [](CabinetBytes& c) { c.bytes[0] = 'X'; }, VnCab::ScanResult::NotCabinet},
        {"file table beyond the end", [](CabinetBytes& c) { c.U32(16, 0xFFFFFFF0u); },
         VnCab::ScanResult::Corrupt},
        {"file table inside the header", [](CabinetBytes& c) { c.U32(16, 8); }, VnCab::ScanResult::Corrupt},
        {"more members than stored", [](CabinetBytes& c) { c.U16(28, 0xFFFF); }, VnCab::ScanResult::Corrupt},
        {"folder out of range", [](CabinetBytes& c) { c.U16(44 + 8, 5); }, VnCab::ScanResult::Corrupt},
        {"reserve beyond the end",
         [](CabinetBytes& c) {
             // Flag 0x0004 with a reserve size of 0xFFFF at 36, more than the cabinet holds.
             c.U16(30, 0x0004);
             c.U16(36, 0xFFFF);
         },
         VnCab::ScanResult::Corrupt},
        {"size larger than the file", [](CabinetBytes& c) { c.U32(8, 0x10000); }, VnCab::ScanResult::Corrupt},
    };
    // Each damage is applied to a fresh one-member cabinet, so no damage masks another.
    for (const Damage& damage : damages) {
        CabinetBytes cab = Cabinet();
        cab.AddMember("a.txt");
        cab.Finish(1);
        damage.apply(cab);
        EXPECT_EQ(cab.Scan().result, damage.expected) << damage.what;
    }
}

TEST(ScanCabinetTest, NamesLongerThanTheFormatAllowsAreCorrupt)
{
    CabinetBytes cab = Cabinet();
    // 300 characters exceed the format's name limit, so the table counts as Corrupt rather than
    // the name as UnsafeName.
    cab.AddMember(std::string(300, 'n'));
    cab.Finish(1);
    EXPECT_EQ(cab.Scan().result, VnCab::ScanResult::Corrupt);
}

TEST(ScanCabinetTest, TenThousandMembers)
{
    CabinetBytes cab = Cabinet();
    // Checks that a large member count scans whole and is counted exactly.
    for (int i = 0; i < 10000; ++i)
        cab.AddMember("m" + std::to_string(i));
    cab.Finish(10000);
    VnCab::ScanReport report = cab.Scan();
    EXPECT_EQ(report.result, VnCab::ScanResult::Ok);
    EXPECT_EQ(report.members, 10000u);
}

} // namespace
