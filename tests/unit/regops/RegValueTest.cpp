#include "RegistryFixture.h"

#include "platform/OsInfo.h"
#include "platform/RegValue.h"

using namespace VnRegTest;

namespace {

using Bytes = std::vector<BYTE>;

Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// "secret" as REG_SZ, made by an independent implementation of the record.
const Bytes kSecretRecord =
    FromHex("564e524701000000070000000100000044724babccc572c6cae45b5105715225af332d6eb4f3f3");

using RegValue = RegistryTest;

} // namespace

// The system's MD5 and the record layout give the bytes an independent implementation gives.
TEST_F(RegValue, ObfuscatedValueIsStoredAsTheRecord)
{
    const Bytes secret = {'s', 'e', 'c', 'r', 'e', 't', 0};
    ASSERT_EQ(VnRegWriteValue(HKEY_LOCAL_MACHINE, kKey, "v", REG_SZ, secret.data(), 7, VNREG_OBFUSCATED),
              ERROR_SUCCESS);
    DWORD type = REG_NONE;
    EXPECT_EQ(ReadValue(0, kKey, "v", &type), kSecretRecord);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    Bytes plain;
    ASSERT_EQ(ReadScrambled(VNREG_OBFUSCATED, "v", &type, &plain), ERROR_SUCCESS);
    EXPECT_EQ(plain, secret);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

TEST_F(RegValue, EachViewKeepsItsOwnValue)
{
    if (!IsWow64())
        GTEST_SKIP() << "a 32-bit system has one registry view";
    const struct
    {
        DWORD options;
        REGSAM view;
        Bytes data;
    } views[] = {
        {VNREG_32BIT_VIEW, KEY_WOW64_32KEY, {'3', '2', 0}},
        {VNREG_64BIT_VIEW, KEY_WOW64_64KEY, {'6', '4', 0}},
    };
    for (const auto& v : views)
        ASSERT_EQ(VnRegWriteValue(HKEY_LOCAL_MACHINE, kKey, "twin", REG_SZ, v.data.data(),
                                  static_cast<DWORD>(v.data.size()), VNREG_OBFUSCATED | v.options),
                  ERROR_SUCCESS);
    for (const auto& v : views) {
        Bytes plain;
        DWORD type = REG_NONE;
        ASSERT_EQ(ReadScrambled(VNREG_OBFUSCATED | v.options, "twin", &type, &plain), ERROR_SUCCESS);
        EXPECT_EQ(plain, v.data);
        EXPECT_TRUE(ReadValue(v.view, kKey, "twin").has_value());
    }
    // Without a view, this 32-bit program reads the 32-bit one.
    Bytes plain;
    DWORD type = REG_NONE;
    ASSERT_EQ(ReadScrambled(VNREG_OBFUSCATED, "twin", &type, &plain), ERROR_SUCCESS);
    EXPECT_EQ(plain, views[0].data);

    EXPECT_EQ(VnRegDeleteValue(HKEY_LOCAL_MACHINE, kKey, "twin", VNREG_64BIT_VIEW), ERROR_SUCCESS);
    EXPECT_FALSE(ReadValue(KEY_WOW64_64KEY, kKey, "twin").has_value());
    EXPECT_TRUE(ReadValue(KEY_WOW64_32KEY, kKey, "twin").has_value());
}

TEST_F(RegValue, ReaderResults)
{
    Bytes longer = kSecretRecord;
    longer.push_back(0);
    Bytes changed = kSecretRecord;
    changed[36] ^= 1;
    WriteValue(0, kKey, "good", REG_BINARY, kSecretRecord);
    WriteValue(0, kKey, "text", REG_SZ, {'x', 0});
    WriteValue(0, kKey, "short", REG_BINARY, Bytes(kSecretRecord.begin(), kSecretRecord.begin() + 31));
    WriteValue(0, kKey, "longer", REG_BINARY, longer);
    WriteValue(0, kKey, "changed", REG_BINARY, changed);
    WriteValue(0, kKey, "empty", REG_BINARY, {});

    const struct
    {
        const char* name;
        DWORD room;
        LONG result;
        DWORD size;
    } cases[] = {
        {"good", 7, ERROR_SUCCESS, 7},
        {"good", 64, ERROR_SUCCESS, 7},
        {"good", 6, ERROR_MORE_DATA, 7},
        {"text", 64, ERROR_INVALID_DATA, 64},
        {"short", 64, ERROR_INVALID_DATA, 64},
        {"longer", 64, ERROR_INVALID_DATA, 64},
        {"changed", 64, ERROR_INVALID_DATA, 64},
        {"empty", 64, ERROR_INVALID_DATA, 64},
        {"missing", 64, ERROR_FILE_NOT_FOUND, 64},
    };
    for (const auto& c : cases) {
        Bytes buffer(c.room, 0xEE);
        DWORD size = c.room;
        DWORD type = 99;
        EXPECT_EQ(
            VnRegReadValue(HKEY_LOCAL_MACHINE, kKey, c.name, &type, buffer.data(), &size, VNREG_OBFUSCATED),
            c.result)
            << c.name << " " << c.room;
        EXPECT_EQ(size, c.size) << c.name << " " << c.room;
        if (c.result == ERROR_MORE_DATA) {
            EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        }
    }
    // Without buffers only the value's existence is told.
    EXPECT_EQ(VnRegReadValue(HKEY_LOCAL_MACHINE, kKey, "changed", nullptr, nullptr, nullptr, 0),
              ERROR_SUCCESS);
    EXPECT_EQ(VnRegReadValue(HKEY_LOCAL_MACHINE, kKey, "missing", nullptr, nullptr, nullptr, 0),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(VnRegReadValue(HKEY_LOCAL_MACHINE, "Software\\VnRegOpsTest\\none", "good", nullptr, nullptr,
                             nullptr, 0),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegValue, EmptyDataIsNotWritten)
{
    BYTE none = 0;
    EXPECT_EQ(VnRegWriteValue(HKEY_LOCAL_MACHINE, kKey, "v", REG_BINARY, &none, 0, VNREG_OBFUSCATED),
              ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(KeyExists(0, kKey));
}
