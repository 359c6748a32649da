// Free of <windows.h>: tests/unit/registry/native-scramble.sh also builds this natively with
// AddressSanitizer and UBSan, so out-of-bounds reads on corrupt input fail loudly there.
#include "platform/Scramble.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the characters byte for byte with no terminating zero, so payloads can be written as
// literals.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(ScrambleValue, RoundTripsEveryTypeAndSize)
{
    // The i * 7 pattern, truncated to a byte, varies from byte to byte, so a misplaced offset
    // anywhere in the large buffer changes the result.
    std::vector<uint8_t> large(300000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<uint8_t>(i * 7);
    // The payloads are empty, a single zero byte, short text, and a buffer far larger than the
    // header.
    const std::vector<uint8_t> payloads[] = {{}, {0}, Bytes("secret"), large};
    for (uint32_t type : {1u, 3u, 4u, 7u, 11u}) {
        for (const auto& plain : payloads) {
            std::vector<uint8_t> envelope = VnScramble::SealValue(type, plain);
            // Sealing adds nothing beyond the fixed header: no padding and no trailer.
            ASSERT_EQ(envelope.size(), VnScramble::kHeaderSize + plain.size());
            uint32_t readType = 0;
            // The output starts with a stray byte, so a passing comparison shows that OpenValue
            // replaces its output rather than appending to it.
            std::vector<uint8_t> read{9};
            ASSERT_TRUE(VnScramble::OpenValue(envelope, &readType, &read)) << type << " " << plain.size();
            EXPECT_EQ(readType, type);
            EXPECT_EQ(read, plain);
        }
    }
}

TEST(ScrambleValue, PayloadIsNotStoredInClear)
{
    std::vector<uint8_t> envelope = VnScramble::SealValue(1, Bytes("password=hunter2"));
    // Only the bytes after the header are searched, because that is where the payload is stored.
    std::string stored(envelope.begin() + VnScramble::kHeaderSize, envelope.end());
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);
}

TEST(ScrambleValue, RejectsEveryKindOfDamagedEnvelope)
{
    const std::vector<uint8_t> good = VnScramble::SealValue(3, Bytes("payload bytes"));
    struct Case
    {
        const char* what;
        size_t at;
        int delta;
    };
    // Each case adds delta to one byte, and every change must make OpenValue fail. "payload bytes"
    // is 13 bytes long, so with the payload starting at offset 32 its last byte is at 44.
    const Case flips[] = {{"magic", 0, 1},        {"version", 4, 1},         {"header size", 6, 1},
                          {"length", 12, 1},      {"length high", 15, 0x80}, {"checksum", 16, 1},
                          {"seed", 20, 1},        {"reserved", 28, 1},       {"payload", 32, 1},
                          {"last byte", 44, 0x40}};
    for (const Case& flip : flips) {
        std::vector<uint8_t> bad = good;
        bad[flip.at] = static_cast<uint8_t>(bad[flip.at] + flip.delta);
        uint32_t type;
        std::vector<uint8_t> plain;
        EXPECT_FALSE(VnScramble::OpenValue(bad, &type, &plain)) << flip.what;
    }
    uint32_t type;
    std::vector<uint8_t> plain;
    // The truncations are: empty, 4 bytes, one byte short of a header, and one byte short of the
    // whole envelope.
    for (size_t size : {size_t{0}, size_t{4}, VnScramble::kHeaderSize - 1, good.size() - 1}) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
        EXPECT_FALSE(VnScramble::OpenValue(cut, &type, &plain)) << size;
    }
    // One extra trailing byte is rejected as well, so the stored length must match the envelope
    // exactly.
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(VnScramble::OpenValue(longer, &type, &plain));
}

TEST(ScrambleIni, RoundTripsUpToTheLimitAndRefusesMore)
{
    for (size_t size : {size_t{0}, size_t{1}, size_t{38}, VnScramble::kIniMaxPayload}) {
        std::vector<uint8_t> plain(size);
        // Bytes count up from 0xF0 and wrap past 0xFF, so high byte values and the wrap are both
        // covered.
        for (size_t i = 0; i < size; ++i)
            plain[i] = static_cast<uint8_t>(0xF0 + i);
        std::string text;
        ASSERT_TRUE(VnScramble::SealIniText(plain, &text)) << size;
        // Whatever the payload size, the text has one fixed length and contains no space, tab,
        // quote, semicolon, equals sign or bracket.
        ASSERT_EQ(text.size(), VnScramble::kIniTextSize);
        EXPECT_EQ(text.find_first_of(" \t\"';=[]"), std::string::npos) << text;
        std::vector<uint8_t> read;
        ASSERT_TRUE(VnScramble::OpenIniText(text, &read)) << text;
        EXPECT_EQ(read, plain);
    }
    std::string text = "unchanged";
    // An oversized payload is refused before anything is written, so the output string keeps its
    // earlier contents.
    EXPECT_FALSE(VnScramble::SealIniText(std::vector<uint8_t>(VnScramble::kIniMaxPayload + 1), &text));
    EXPECT_EQ(text, "unchanged");
}

TEST(ScrambleIni, RejectsDamagedText)
{
    std::string good;
    ASSERT_TRUE(VnScramble::SealIniText(Bytes("{0D9B3C56-1F6A-4A2B-9E7D-6C1A2B3C4D5E}"), &good));
    // The first four bad inputs are: empty text, text with its first character dropped, text with
    // one extra character, and text whose first character is replaced by '2'.
    std::vector<std::string> bad = {"", good.substr(1), good + "A", "2" + good.substr(1)};
    for (size_t at : {size_t{1}, size_t{5}, size_t{40}, size_t{64}}) {
        std::string flipped = good;
        // Swapping A and B at one position keeps every character legal, so only the check on the
        // content can catch it.
        flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
        bad.push_back(flipped);
    }
    std::string badChar = good;
    badChar[10] = '+';
    bad.push_back(badChar);
    std::string withNul = good;
    // An embedded NUL keeps the length unchanged but must still be rejected.
    withNul[20] = '\0';
    bad.push_back(withNul);
    for (const std::string& text : bad) {
        std::vector<uint8_t> plain;
        EXPECT_FALSE(VnScramble::OpenIniText(text, &plain)) << text;
    }
}

} // namespace
