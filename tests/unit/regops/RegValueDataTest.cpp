// Free of <windows.h>: also built natively with the sanitizers (tests/native).
#include "inf/ops/RegValueData.h"

#include <gtest/gtest.h>

namespace {

using Bytes = VnValueBytes;

TEST(RegValueData, CNotationNumbers)
{
    const struct
    {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"0", 0u},
        {"4096", 4096u},
        {"0x10001", 0x10001u},
        {"0X1000", 0x1000u},
        {"010", 8u},
        {"00", 0u},
        {"4294967295", 0xFFFFFFFFu},
        {"0xFFFFFFFF", 0xFFFFFFFFu},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"08", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"12abc", std::nullopt},
        {" 12", std::nullopt},
        {"0x1g", std::nullopt},
        {"flags", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VnParseCNumber(c.text), c.value) << c.text;
}

TEST(RegValueData, TypeFromFlags)
{
    const struct
    {
        uint32_t flags;
        VnValueTypeChoice choice;
        uint32_t type;
    } cases[] = {
        {0x0, VnValueTypeChoice::Chosen, kVnRegSz},
        {0x1000 | 0x4000 | 0x2 | 0x20, VnValueTypeChoice::Chosen, kVnRegSz},
        {0x10000, VnValueTypeChoice::Chosen, kVnRegMultiSz},
        {0x30000, VnValueTypeChoice::Chosen, kVnRegMultiSz},
        {0x20000, VnValueTypeChoice::Chosen, kVnRegExpandSz},
        {0x1, VnValueTypeChoice::Chosen, kVnRegBinary},
        {0x10001, VnValueTypeChoice::Chosen, kVnRegDword},
        {0x20001, VnValueTypeChoice::Chosen, kVnRegNone},
        {0x40000, VnValueTypeChoice::InvalidType, 0},
        {0x80000000, VnValueTypeChoice::InvalidType, 0},
        {0x40001, VnValueTypeChoice::UnsupportedType, 0},
    };
    for (const auto& c : cases) {
        uint32_t type = 99;
        ASSERT_EQ(VnChooseValueType(c.flags, &type), c.choice) << std::hex << c.flags;
        if (c.choice == VnValueTypeChoice::Chosen) {
            EXPECT_EQ(type, c.type) << std::hex << c.flags;
        }
    }
}

TEST(RegValueData, BinaryFields)
{
    const struct
    {
        std::vector<std::string> fields;
        VnBinaryData result;
        Bytes bytes;
    } cases[] = {
        {{"0a", "ff", "1"}, VnBinaryData::Built, {0x0A, 0xFF, 0x01}},
        {{"A0"}, VnBinaryData::Built, {0xA0}},
        {{"0a", "100"}, VnBinaryData::Insufficient, {}},
        {{""}, VnBinaryData::Insufficient, {}},
        {{"0g"}, VnBinaryData::BadConversion, {}},
        {{"x"}, VnBinaryData::BadConversion, {}},
        {{"-1"}, VnBinaryData::BadConversion, {}},
    };
    for (const auto& c : cases) {
        Bytes bytes{0x77};
        ASSERT_EQ(VnBuildBinaryData(c.fields, &bytes), c.result) << testing::PrintToString(c.fields);
        EXPECT_EQ(bytes, c.result == VnBinaryData::Built ? c.bytes : Bytes{0x77});
    }
}

TEST(RegValueData, StringsDwordsAndMultiStrings)
{
    EXPECT_EQ(VnStringData("ab"), (Bytes{'a', 'b', 0}));
    EXPECT_EQ(VnStringData(""), (Bytes{0}));
    EXPECT_EQ(VnDwordData(4096), (Bytes{0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(VnDwordData(0x12345678), (Bytes{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(VnMultiStringData({"a", "bc"}), (Bytes{'a', 0, 'b', 'c', 0, 0}));
    EXPECT_EQ(VnMultiStringData({}), (Bytes{0}));
}

TEST(RegValueData, AppendToMultiString)
{
    const struct
    {
        Bytes existing;
        std::optional<Bytes> appended;
    } cases[] = {
        {{'a', 0, 'b', 0, 0}, Bytes{'a', 0, 'b', 0, 'c', 0, 0}},
        {{0}, Bytes{'c', 0, 0}},
        {{'a', 0}, Bytes{'a', 0, 'c', 0, 0}},
        {{'a'}, Bytes{'a', 0, 'c', 0, 0}},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VnAppendMultiString(c.existing, "c"), c.appended) << testing::PrintToString(c.existing);
}

} // namespace
