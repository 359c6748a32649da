#include "platform/ObfuscatedRecord.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

namespace Record = VnObfuscatedRecord;
using Bytes = std::vector<uint8_t>;

// The host's MD5 stands in for the system's here.
bool HostMd5(std::span<const uint8_t> bytes, uint8_t (&digest)[Record::kDigestSize])
{
    // Succeeds only when EVP reports success and wrote exactly kDigestSize bytes.
    unsigned int size = 0;
    return EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) == 1 &&
           size == Record::kDigestSize;
}

// Makes every digest fail, so the error codes of Seal and Open can be checked.
bool FailingMd5(std::span<const uint8_t>, uint8_t (&)[Record::kDigestSize])
{
    return false;
}

// Reads two hex digits per byte; a trailing odd digit is ignored.
Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A failed Seal is recorded by EXPECT_EQ, but the function still returns, so the calling test
// carries on.
Bytes Sealed(uint32_t type, const Bytes& plain)
{
    Bytes record;
    EXPECT_EQ(Record::Seal(Record::kKey, type, plain, HostMd5, &record), Record::kSuccess);
    return record;
}

// Open into a buffer of exactly the size the record asks for.
Record::Result OpenAll(const Bytes& record, uint32_t* type, Bytes* plain)
{
    uint32_t size = 0;
    // The first call has no buffer and a size of 0; it must succeed and set size to the data
    // length.
    Record::Result result = Record::Open(Record::kKey, record, HostMd5, type, nullptr, &size);
    if (result != Record::kSuccess)
        return result;
    // The buffer is one byte longer than size and filled with 0xEE, but only size is passed to
    // Open. After the read, size holds the number of bytes written, and resize keeps exactly
    // those.
    plain->assign(size + 1, 0xEE);
    result = Record::Open(Record::kKey, record, HostMd5, type, plain->data(), &size);
    plain->resize(size);
    return result;
}

// Records made by an independent implementation of the layout (RC4 with plain-text feedback, MD5
// over the record with its digest zeroed).
TEST(ObfuscatedRecord, SealsToTheStoredLayout)
{
    const std::string text = "secret";
    const Bytes secret(text.begin(), text.end() + 1);
    EXPECT_EQ(Sealed(1, secret), FromHex("564e524701000000070000000100000044724babccc572c6cae45b5105715225"
                                         "af332d6eb4f3f3"));
    EXPECT_EQ(Sealed(4, {0x00, 0x10, 0x00, 0x00}),
              FromHex("564e5247010000000400000004000000d38e5c5d143a6587d13c1a3922a63c7a00390857"));
}

TEST(ObfuscatedRecord, RoundTripsTypesAndSizes)
{
    // The payload is 70000 bytes of i*31 mod 256, so it is longer than 65535 bytes.
    Bytes large(70000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<uint8_t>(i * 31);
    // The payloads are one byte, embedded and trailing NULs, and the large one. Each is sealed
    // under types 0 to 4 and 7. readType starts at 99 so that an untouched value shows.
    const Bytes payloads[] = {{0}, {0xFF}, {'a', 0, 'b', 0, 0}, large};
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 7u}) {
        for (const Bytes& plain : payloads) {
            uint32_t readType = 99;
            Bytes read;
            ASSERT_EQ(OpenAll(Sealed(type, plain), &readType, &read), Record::kSuccess);
            EXPECT_EQ(readType, type);
            EXPECT_EQ(read, plain);
        }
    }
}

TEST(ObfuscatedRecord, ShortBufferGetsMoreDataWithTheNeededSizeAndType)
{
    // A 5-byte payload meets a 4-byte buffer: Open answers kMoreData, sets size to 5 and still
    // reports type 7.
    const Bytes record = Sealed(7, {'a', 0, 'b', 0, 0});
    uint8_t buffer[4] = {1, 2, 3, 4};
    uint32_t size = sizeof(buffer);
    uint32_t type = 0;
    EXPECT_EQ(Record::Open(Record::kKey, record, HostMd5, &type, buffer, &size), Record::kMoreData);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(type, 7u);
    EXPECT_EQ(buffer[0], 1) << "nothing is written into a buffer that is too small";
}

// Every record that is not intact is refused with 13 before anything is read past its end.
TEST(ObfuscatedRecord, DamagedRecordsAreInvalidData)
{
    // The cases cut, lengthen or alter a valid 6-byte record. Setting byte 11 to 0xFF makes N
    // huge, and setting byte 8 to 0 makes N zero while data remain. Single-bit flips hit the
    // digest and the data.
    const Bytes good = Sealed(1, {'v', 'a', 'l', 'u', 'e', 0});
    auto with = [&](size_t at, uint8_t value) {
        Bytes changed = good;
        changed[at] = value;
        return changed;
    };
    Bytes longer = good;
    longer.push_back(0);
    Bytes shorter(good.begin(), good.end() - 1);
    Bytes hugeLength = with(11, 0xFF);
    Bytes zeroLength = with(8, 0);
    const struct
    {
        const char* name;
        Bytes record;
    } cases[] = {
        {"empty", {}},
        {"header only, 31 bytes", Bytes(good.begin(), good.begin() + 31)},
        {"one byte more than N + 32", longer},
        {"one byte less than N + 32", shorter},
        {"N near 4 GB", hugeLength},
        {"N of 0 over data", zeroLength},
        {"magic", with(0, 'v')},
        {"digest", with(20, static_cast<uint8_t>(good[20] ^ 1))},
        {"data", with(33, static_cast<uint8_t>(good[33] ^ 1))},
        {"type", with(12, 4)},
    };
    for (const auto& c : cases) {
        uint8_t buffer[64] = {};
        uint32_t size = sizeof(buffer);
        // type is null here, so Open must accept having no type out-parameter.
        EXPECT_EQ(Record::Open(Record::kKey, c.record, HostMd5, nullptr, buffer, &size), Record::kInvalidData)
            << c.name;
    }
}

TEST(ObfuscatedRecord, VersionFieldIsNotChecked)
{
    // Byte 4 is changed and the digest is rebuilt over the record with its digest bytes zeroed.
    // Only the version differs, and Open still succeeds.
    Bytes record = Sealed(1, {'x', 0});
    record[4] = 9;
    std::fill(record.begin() + 16, record.begin() + 32, 0);
    uint8_t digest[Record::kDigestSize];
    ASSERT_TRUE(HostMd5(record, digest));
    std::copy(std::begin(digest), std::end(digest), record.begin() + 16);
    Bytes read;
    EXPECT_EQ(OpenAll(record, nullptr, &read), Record::kSuccess);
    EXPECT_EQ(read, (Bytes{'x', 0}));
}

TEST(ObfuscatedRecord, RefusesEmptyDataBadKeysAndReportsDigestFailures)
{
    Bytes record;
    // Empty data cannot be sealed. A failing digest gives kScrambleFailed, and the output stays
    // empty.
    EXPECT_EQ(Record::Seal(Record::kKey, 1, {}, HostMd5, &record), Record::kInvalidParameter);
    EXPECT_EQ(Record::Seal(Record::kKey, 1, Bytes{1}, FailingMd5, &record), Record::kScrambleFailed);
    EXPECT_TRUE(record.empty());
    const Bytes good = Sealed(1, {1});
    uint32_t size = 0;
    EXPECT_EQ(Record::Open(Record::kKey, good, FailingMd5, nullptr, nullptr, &size),
              Record::kUnscrambleFailed);
    // A null digest function is reported as an unscramble failure, just as a failing one is.
    EXPECT_EQ(Record::Open(Record::kKey, good, nullptr, nullptr, nullptr, &size), Record::kUnscrambleFailed);

    // Each key is off in length, braces, a digit or a separator. The key is checked before the
    // record, so even a good record is refused with kInvalidParameter.
    const std::string_view keys[] = {
        "",
        "{5B1D7E3A-0C92-4f6d-8A3E-71C4B9D2E60}",
        "{5B1D7E3A-0C92-4f6d-8A3E-71C4B9D2E6055}",
        "5B1D7E3A-0C92-4f6d-8A3E-71C4B9D2E60555",
        "{5B1D7E3A-0C92-4f6d-8A3E-71C4B9D2E60G}",
        "{5B1D7E3A+0C92-4f6d-8A3E-71C4B9D2E605}",
        "{5B1D7E3A-0C92-4f6d-8A3E-71C4B9D2E605]",
    };
    for (std::string_view key : keys) {
        EXPECT_FALSE(Record::IsGuidKey(key)) << key;
        EXPECT_EQ(Record::Seal(key, 1, Bytes{1}, HostMd5, &record), Record::kInvalidParameter) << key;
        EXPECT_EQ(Record::Open(key, good, HostMd5, nullptr, nullptr, &size), Record::kInvalidParameter)
            << key;
    }
    // Hex digits of either case are accepted.
    EXPECT_TRUE(Record::IsGuidKey("{00000000-aaaa-BBBB-cccc-DDDDDDDDDDDD}"));
}

TEST(ObfuscatedRecord, ScrambledDataDoesNotShowThePlainText)
{
    const std::string text = "password=hunter2";
    const Bytes record = Sealed(1, Bytes(text.begin(), text.end()));
    // The data after the header must not contain the plain text.
    EXPECT_EQ(std::string(record.begin() + Record::kHeaderSize, record.end()).find("hunter2"),
              std::string::npos);
}

} // namespace
