/*
 * Feeds trust lists, given as bytes, through widening, parsing into sections and interpretation
 * into TrustListData, then checks the result. Load chains ParseTrustList and InterpretTrustList,
 * so interpretation runs only on a list that parsed. The tests cover comments, line endings,
 * padding and signature blocks that must be ignored, as well as repeated and missing sections.
 * They also cover every refusal, each of which must leave the output untouched, and the formatting
 * of serial numbers.
 */
#include "trust/TrustListFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using VnTrust::TrustListData;
using VnTrust::TrustSections;

std::wstring Text(const std::string& bytes)
{
    return VnTrust::WidenTrustListBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool Load(const std::string& bytes, TrustListData& data)
{
    TrustSections sections;
    return VnTrust::ParseTrustList(Text(bytes), sections) && VnTrust::InterpretTrustList(sections, data);
}

// 40 hex digits in mixed case make one 20-byte root thumbprint: byte 10 is AA and byte 19 is 3d.
const char kThumbprint[] = "00112233445566778899AABBCCDDEEFF0a1b2c3d";

TEST(TrustListFormat, ReadsASignedListWithCommentsAndLineEndings)
{
    const std::string lists[] = {
        "/* trusted roots */\r\n[VER]\r\n8\r\n[ORG]\r\n  Varnex, Inc.\t\r\n// note\r\n[SER]\r\n0A1b\r\n"
        "[SHA]\r\n" +
            std::string(kThumbprint) + "\r\n// SIG // Begin signature block\r\n// SIG // MIIa\r\n",
        "[VER]\n8\n[ORG]\nVarnex, Inc.\n[SER]\n0A1b\n[SHA]\n" + std::string(kThumbprint),
        "stray value\n\n  [ VER ]  \n 8 \n*/\n[ORG]\nVarnex, Inc.\n[SER]\n0A1b\n[SHA]\n" +
            std::string(kThumbprint) + "\n",
    };
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        TrustListData data;
        ASSERT_TRUE(Load(list, data));
        EXPECT_EQ(data.version, 8u);
        EXPECT_EQ(data.organisations, std::vector<std::wstring>{L"Varnex, Inc."});
        EXPECT_EQ(data.excludedSerials, std::vector<std::wstring>{L"0A1b"});
        ASSERT_EQ(data.roots.size(), 1u);
        EXPECT_EQ(data.roots[0][0], 0x00);
        EXPECT_EQ(data.roots[0][10], 0xAA);
        EXPECT_EQ(data.roots[0][19], 0x3D);
    }
}

TEST(TrustListFormat, RepeatedSectionsContinueTheirList)
{
    TrustListData data;
    // Values of a repeated section append in order. The empty third [ORG] adds nothing, and the
    // [VER] between them does not end the list.
    ASSERT_TRUE(Load("[ORG]\nA\n[VER]\n9\n[ORG]\nB\n[ORG]\n", data));
    EXPECT_EQ(data.organisations, (std::vector<std::wstring>{L"A", L"B"}));
}

TEST(TrustListFormat, MissingOptionalSectionsAcceptEverything)
{
    TrustListData data;
    // 4294967295 is the largest 32-bit value and is still accepted. Absent ORG and serial sections
    // leave their optionals empty, and an empty [SHA] gives no roots.
    ASSERT_TRUE(Load("[VER]\n4294967295\n[SHA]\n", data));
    EXPECT_EQ(data.version, 4294967295u);
    EXPECT_FALSE(data.organisations);
    EXPECT_FALSE(data.excludedSerials);
    EXPECT_TRUE(data.roots.empty());

    // A present but empty name list accepts no organisation.
    ASSERT_TRUE(Load("[VER]\n8\n[ORG]\n", data));
    ASSERT_TRUE(data.organisations);
    EXPECT_TRUE(data.organisations->empty());
}

TEST(TrustListFormat, RefusesMalformedLists)
{
    std::string binary = "[VER]\n8\n";
    // Because 37 is odd, (i*37)&0xFF over 256 steps gives every byte value exactly once.
    for (int i = 0; i < 256; ++i)
        binary.push_back(static_cast<char>((i * 37) & 0xFF));
    const std::pair<const char*, std::string> cases[] = {
        {"two VER lines", "[VER]\n8\n9\n"},
        {"VER twice", "[VER]\n8\n[VER]\n9\n"},
        {"no VER", "[ORG]\nVarnex, Inc.\n"},
        {"empty VER", "[VER]\n"},
        {"VER not a number", "[VER]\nseven\n"},
        {"VER with sign", "[VER]\n+8\n"},
        {"VER negative", "[VER]\n-8\n"},
        {"VER hexadecimal", "[VER]\n0x8\n"},
        {"VER out of range", "[VER]\n4294967296\n"},
        {"VER far out of range", "[VER]\n99999999999999999999\n"},
        {"blank section name", "[VER]\n8\n[ \t ]\nx\n"},
        {"empty section name", "[]\n[VER]\n8\n"},
        {"huge line", "[VER]\n8\n[ORG]\n" + std::string(VnTrust::kMaxTrustListLine + 1, 'a') + "\n"},
        {"huge file", "[VER]\n8\n" + std::string(VnTrust::kMaxTrustListBytes, '\n')},
        {"binary garbage", binary},
        {"NUL inside a value", std::string("[VER]\n8\n[ORG]\nVarnex\0, Inc.\n", 28)},
        {"short thumbprint", "[VER]\n8\n[SHA]\n0011\n"},
        {"long thumbprint", "[VER]\n8\n[SHA]\n" + std::string(kThumbprint) + "00\n"},
        {"odd thumbprint", "[VER]\n8\n[SHA]\n" + std::string(kThumbprint).substr(1) + "\n"},
        {"thumbprint not hexadecimal", "[VER]\n8\n[SHA]\n" + std::string(39, '0') + "g\n"},
    };
    for (const auto& [name, list] : cases) {
        SCOPED_TRACE(name);
        TrustListData data;
        // 77 marks the output, so any write made by a refused load shows.
        data.version = 77;
        EXPECT_FALSE(Load(list, data));
        EXPECT_EQ(data.version, 77u) << "a refused list changes nothing";
    }
}

TEST(TrustListFormat, ParseFailureLeavesTheSectionsAlone)
{
    TrustSections sections = {{L"VER", {L"8"}}};
    // Parsing fails on the blank section name after "[VER] 9" was read, yet the given sections
    // keep their earlier content.
    EXPECT_FALSE(VnTrust::ParseTrustList(Text("[VER]\n9\n[ ]\n"), sections));
    EXPECT_EQ(sections, (TrustSections{{L"VER", {L"8"}}}));
}

TEST(TrustListFormat, SerialsAreRenderedMostSignificantByteFirst)
{
    const std::uint8_t stored[] = {0x3d, 0x00, 0xA0, 0x0f};
    // Stored bytes run least significant first and are printed reversed, two upper-case digits
    // each: 3d 00 A0 0f becomes 0FA0003D. Zero bytes give an empty text.
    EXPECT_EQ(VnTrust::FormatSerialNumber(stored, sizeof stored), L"0FA0003D");
    EXPECT_EQ(VnTrust::FormatSerialNumber(stored, 0), L"");
    EXPECT_TRUE(VnTrust::EqualsIgnoringCase(L"0fa0003d", L"0FA0003D"));
    // Strings of different length never compare equal.
    EXPECT_FALSE(VnTrust::EqualsIgnoringCase(L"0FA0003", L"0FA0003D"));
}

} // namespace
