/*
 * Checks DecodeUtcTime on DER UTCTime values built by UtcDer: tag 0x17, a one-byte length, then
 * the text. Good cases must yield every field, with two-digit years read against a pivot. Bad
 * cases, with a wrong length, form, tag or date, must be refused.
 */
#include "trust/UtcTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> UtcDer(const std::string& text)
{
    // The length takes one byte, so the text must stay under 256 characters. The accepted
    // YYMMDDhhmmssZ shape is 13.
    std::vector<std::uint8_t> der = {0x17, static_cast<std::uint8_t>(text.size())};
    der.insert(der.end(), text.begin(), text.end());
    return der;
}

// One expected decoding: the input text and the six fields it must give.
struct Decoded
{
    const char* text;
    unsigned year, month, day, hour, minute, second;
};

TEST(DecodeUtcTime, ReadsEveryFieldWithThePivotAtSeventy)
{
    // Years 70 to 99 map to 19xx and 00 to 69 map to 20xx: 69 gives 2069 and 70 gives 1970. 29
    // February 2000 is valid because 2000 is a leap year.
    const Decoded cases[] = {
        {"991231235959Z", 1999, 12, 31, 23, 59, 59}, {"691231235959Z", 2069, 12, 31, 23, 59, 59},
        {"700101000000Z", 1970, 1, 1, 0, 0, 0},      {"000229120000Z", 2000, 2, 29, 12, 0, 0},
        {"260315081530Z", 2026, 3, 15, 8, 15, 30},   {"500101000000Z", 2050, 1, 1, 0, 0, 0},
    };
    for (const Decoded& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> der = UtcDer(c.text);
        VnTrust::UtcDateTime t;
        ASSERT_TRUE(VnTrust::DecodeUtcTime(der.data(), der.size(), t));
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);
    }
}

TEST(DecodeUtcTime, RefusesOtherShapesAndImpossibleDates)
{
    // Each case breaks one thing. The two cases just before the empty one keep the text but change
    // the tag, or declare 14 bytes for 13.
    std::vector<std::vector<std::uint8_t>> bad = {
        UtcDer("9912312359Z"),                                                       // no seconds: 13 bytes
        UtcDer("991231235959+0100"),                                                 // offset form
        UtcDer("991231235959X"),                                                     // no Z
        UtcDer("99123123595AZ"),                                                     // not a digit
        UtcDer("991331235959Z"),                                                     // month 13
        UtcDer("990230000000Z"),                                                     // 30 February
        UtcDer("010229000000Z"),                                                     // 29 February of 2001
        UtcDer("991231245959Z"),                                                     // hour 24
        UtcDer("991231236059Z"),                                                     // minute 60
        UtcDer("991231235960Z"),                                                     // second 60
        UtcDer("990100000000Z"),                                                     // day 0
        {0x18, 13, '9', '9', '1', '2', '3', '1', '2', '3', '5', '9', '5', '9', 'Z'}, // GeneralizedTime tag
        {0x17, 14, '9', '9', '1', '2', '3', '1', '2', '3', '5', '9', '5', '9', 'Z'}, // length disagrees
        {},
    };
    for (const auto& der : bad) {
        SCOPED_TRACE(std::string(der.begin(), der.end()));
        VnTrust::UtcDateTime t;
        EXPECT_FALSE(VnTrust::DecodeUtcTime(der.data(), der.size(), t));
    }
    VnTrust::UtcDateTime t;
    // A null pointer is refused even with the right size.
    EXPECT_FALSE(VnTrust::DecodeUtcTime(nullptr, VnTrust::kUtcTimeDerSize, t));
}

} // namespace
