#include "platform/ObfuscatedRegKey.h"
#include "platform/RegKey.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Basalt::CRegKey;
using Basalt::internal::CRegKeyImpl;

// Created under HKCU by every RegKey test and deleted with RemoveTestRoot.
const wchar_t kTestRoot[] = L"Software\\VnInstTest";

// Expected back from QueryGUIDValue and, as braced text, from QueryStringValue.
const GUID kGuid = {0x0d9b3c56, 0x1f6a, 0x4a2b, {0x9e, 0x7d, 0x6c, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}};

// RegDeleteTreeW empties the key, then RegDeleteKeyExW removes the key itself in the given view; a
// missing Software or test key is simply passed over.
void RemoveTestRoot(HKEY root, REGSAM view)
{
    HKEY software = nullptr;
    if (RegOpenKeyExW(root, L"Software", 0, KEY_ALL_ACCESS | view, &software) == ERROR_SUCCESS) {
        RegDeleteTreeW(software, L"VnInstTest");
        RegDeleteKeyExW(software, L"VnInstTest", view, 0);
        RegCloseKey(software);
    }
}

// Opens for reading in the given view; 0 leaves the process's default view.
bool KeyExists(HKEY root, const wchar_t* path, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

class RegKey : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Leftovers from an aborted run are removed first, so every test starts from a new, empty
        // key.
        RemoveTestRoot(HKEY_CURRENT_USER, 0);
        ASSERT_EQ(m_key.Create(HKEY_CURRENT_USER, kTestRoot), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        m_key.Close();
        RemoveTestRoot(HKEY_CURRENT_USER, 0);
    }
    // Writes any type and byte count straight through the API, bypassing CRegKey's checks, so
    // tests can plant malformed values.
    void Store(const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(RegSetValueExW(m_key.Handle(), name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }

    CRegKey m_key;
};

TEST_F(RegKey, TypedValuesRoundTrip)
{
    const BYTE blob[] = {0, 1, 2, 0xFF};
    ASSERT_EQ(m_key.SetDWORDValue(L"d", 0xDEADBEEF), ERROR_SUCCESS);
    ASSERT_EQ(m_key.SetQWORDValue(L"q", 0x0123456789ABCDEFull), ERROR_SUCCESS);
    ASSERT_EQ(m_key.SetBinaryValue(L"b", blob, sizeof(blob)), ERROR_SUCCESS);
    ASSERT_EQ(m_key.SetStringValue(L"s", L"text"), ERROR_SUCCESS);
    // REG_EXPAND_SZ is stored and read back unexpanded, with %TEMP% still in the text.
    ASSERT_EQ(m_key.SetStringValue(L"x", L"%TEMP%\\a", REG_EXPAND_SZ), ERROR_SUCCESS);
    ASSERT_EQ(m_key.SetStringValue(L"empty", L""), ERROR_SUCCESS);
    // The list ends with an explicit \0 plus the literal's own terminator.
    ASSERT_EQ(m_key.SetMultiStringValue(L"m", L"one\0two\0"), ERROR_SUCCESS);
    ASSERT_EQ(m_key.SetGUIDValue(L"g", kGuid), ERROR_SUCCESS);

    DWORD d = 0;
    ULONGLONG q = 0;
    BYTE readBlob[8] = {};
    DWORD blobSize = sizeof(readBlob);
    std::wstring s, x, empty, guidText;
    wchar_t multi[32];
    DWORD multiChars = ARRAYSIZE(multi);
    GUID guid{};
    EXPECT_EQ(m_key.QueryDWORDValue(L"d", &d), ERROR_SUCCESS);
    EXPECT_EQ(d, 0xDEADBEEF);
    EXPECT_EQ(m_key.QueryQWORDValue(L"q", &q), ERROR_SUCCESS);
    EXPECT_EQ(q, 0x0123456789ABCDEFull);
    EXPECT_EQ(m_key.QueryBinaryValue(L"b", readBlob, &blobSize), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(readBlob, readBlob + blobSize), std::vector<BYTE>(blob, blob + sizeof(blob)));
    EXPECT_EQ(m_key.QueryStringValue(L"s", &s), ERROR_SUCCESS);
    EXPECT_EQ(s, L"text");
    EXPECT_EQ(m_key.QueryStringValue(L"x", &x), ERROR_SUCCESS);
    EXPECT_EQ(x, L"%TEMP%\\a");
    EXPECT_EQ(m_key.QueryStringValue(L"empty", &empty), ERROR_SUCCESS);
    EXPECT_EQ(empty, L"");
    EXPECT_EQ(m_key.QueryMultiStringValue(L"m", multi, &multiChars), ERROR_SUCCESS);
    // one, \0, two, \0 and the closing \0 make 3 + 1 + 3 + 1 + 1 = 9 characters.
    EXPECT_EQ(multiChars, 9u);
    EXPECT_EQ(std::wstring(multi, 9), std::wstring(L"one\0two\0\0", 9));
    EXPECT_EQ(m_key.QueryGUIDValue(L"g", &guid), ERROR_SUCCESS);
    EXPECT_TRUE(IsEqualGUID(guid, kGuid));
    // The GUID is stored as readable text, so a plain string query succeeds and returns the braced
    // uppercase form.
    EXPECT_EQ(m_key.QueryStringValue(L"g", &guidText), ERROR_SUCCESS);
    EXPECT_EQ(guidText, L"{0D9B3C56-1F6A-4A2B-9E7D-6C1A2B3C4D5E}");
}

// Stored values that do not match what a typed query expects: never converted, always 13.
TEST_F(RegKey, MismatchedOrMalformedValuesGiveInvalidData)
{
    const DWORD dword = 7;
    const ULONGLONG qword = 7;
    const wchar_t ab[] = {L'a', L'b'};
    const wchar_t aZero[] = {L'a', 0};
    const wchar_t notGuid[] = L"0D9B3C56-1F6A-4A2B-9E7D-6C1A2B3C4D5E";
    const wchar_t brokenGuid[] = L"{0D9B3C56-1F6A-4A2B-9E7D-6C1A2B3C4DZZ}";
    const std::wstring longGuid = L"{" + std::wstring(80, L'0') + L"}";
    Store(L"dword", REG_DWORD, &dword, sizeof(dword));
    Store(L"qword", REG_QWORD, &qword, sizeof(qword));
    // Each value breaks its type: a 3-byte DWORD, strings without a terminator or with an odd byte
    // count, a one-string list lacking its closing empty string, and an empty list. The GUID texts
    // lack braces, hold non-hex digits or are far too long.
    Store(L"short dword", REG_DWORD, &dword, 3);
    Store(L"sz", REG_SZ, L"ab", 6);
    Store(L"no terminator", REG_SZ, ab, sizeof(ab));
    Store(L"odd", REG_SZ, L"ab", 5);
    Store(L"multi odd", REG_MULTI_SZ, L"a\0\0", 5);
    Store(L"multi single zero", REG_MULTI_SZ, aZero, sizeof(aZero));
    Store(L"multi no terminator", REG_MULTI_SZ, ab, sizeof(ab));
    Store(L"multi empty", REG_MULTI_SZ, ab, 0);
    Store(L"not guid", REG_SZ, notGuid, sizeof(notGuid));
    Store(L"broken guid", REG_SZ, brokenGuid, sizeof(brokenGuid));
    // (82 characters + terminator) * 2 gives 166 bytes, so the stored text is complete and only
    // its length is wrong.
    Store(L"long guid", REG_SZ, longGuid.c_str(), static_cast<DWORD>((longGuid.size() + 1) * 2));

    DWORD d;
    ULONGLONG q;
    BYTE bytes[16];
    wchar_t text[128];
    std::wstring str;
    GUID guid;
    struct Row
    {
        const wchar_t* value;
        const char* query;
    };
    const Row rows[] = {{L"sz", "dword"},
                        {L"qword", "dword"},
                        {L"short dword", "dword"},
                        {L"dword", "qword"},
                        {L"dword", "binary"},
                        {L"sz", "binary"},
                        {L"dword", "string"},
                        {L"multi odd", "string"},
                        {L"no terminator", "string"},
                        {L"odd", "string"},
                        {L"no terminator", "wstring"},
                        {L"dword", "wstring"},
                        {L"sz", "multi"},
                        {L"multi odd", "multi"},
                        {L"multi single zero", "multi"},
                        {L"multi no terminator", "multi"},
                        {L"multi empty", "multi"},
                        {L"dword", "guid"},
                        {L"not guid", "guid"},
                        {L"broken guid", "guid"},
                        {L"long guid", "guid"}};
    for (const Row& row : rows) {
        std::string query = row.query;
        DWORD size = sizeof(bytes);
        DWORD chars = ARRAYSIZE(text);
        LONG result = ERROR_SUCCESS;
        if (query == "dword")
            result = m_key.QueryDWORDValue(row.value, &d);
        else if (query == "qword")
            result = m_key.QueryQWORDValue(row.value, &q);
        else if (query == "binary")
            result = m_key.QueryBinaryValue(row.value, bytes, &size);
        else if (query == "string")
            result = m_key.QueryStringValue(row.value, text, &chars);
        else if (query == "wstring")
            result = m_key.QueryStringValue(row.value, &str);
        else if (query == "multi")
            result = m_key.QueryMultiStringValue(row.value, text, &chars);
        else if (query == "guid") {
            // Filled with kGuid first, so the check below proves a failed query still zeroes the
            // output.
            guid = kGuid;
            result = m_key.QueryGUIDValue(row.value, &guid);
            EXPECT_TRUE(IsEqualGUID(guid, GUID{})) << "GUID is zeroed first";
        }
        // Every row must fail; a query that converted a DWORD into text or accepted a short value
        // would break this.
        EXPECT_EQ(result, ERROR_INVALID_DATA)
            << query << " of " << std::string(row.value, row.value + wcslen(row.value));
    }
}

TEST_F(RegKey, BufferSizesAreCheckedAndReported)
{
    ASSERT_EQ(m_key.SetStringValue(L"s", L"hello"), ERROR_SUCCESS);
    ASSERT_EQ(m_key.SetMultiStringValue(L"m", L"a\0bc\0"), ERROR_SUCCESS);
    const BYTE lone[] = {0, 0};
    Store(L"lone", REG_MULTI_SZ, lone, sizeof(lone));
    Store(L"zero bytes", REG_SZ, lone, 0);

    wchar_t text[8];
    DWORD chars = 3;
    // hello needs 6 characters with its terminator; a 3-character buffer gets ERROR_MORE_DATA and
    // the needed count.
    EXPECT_EQ(m_key.QueryStringValue(L"s", text, &chars), ERROR_MORE_DATA);
    EXPECT_EQ(chars, 6u);
    chars = 0;
    // A null buffer with size 0 acts as a size query: success, with the same count.
    EXPECT_EQ(m_key.QueryStringValue(L"s", nullptr, &chars), ERROR_SUCCESS);
    EXPECT_EQ(chars, 6u);
    chars = ARRAYSIZE(text);
    text[0] = L'x';
    // A zero-byte REG_SZ reads as an empty string, and the terminator is written.
    EXPECT_EQ(m_key.QueryStringValue(L"zero bytes", text, &chars), ERROR_SUCCESS);
    EXPECT_EQ(text[0], L'\0');

    chars = 1;
    // a, \0, b, c, \0 and the closing \0 need 6 characters. A size of 1 is refused outright with
    // ERROR_INSUFFICIENT_BUFFER, while 4 gets ERROR_MORE_DATA and the count.
    EXPECT_EQ(m_key.QueryMultiStringValue(L"m", text, &chars), ERROR_INSUFFICIENT_BUFFER);
    chars = 4;
    EXPECT_EQ(m_key.QueryMultiStringValue(L"m", text, &chars), ERROR_MORE_DATA);
    EXPECT_EQ(chars, 6u);
    // A list stored as a single zero still reads as two, so callers stop at the empty string.
    chars = 2;
    text[0] = text[1] = L'x';
    EXPECT_EQ(m_key.QueryMultiStringValue(L"lone", text, &chars), ERROR_SUCCESS);
    EXPECT_EQ(text[0], L'\0');
    EXPECT_EQ(text[1], L'\0');

    const BYTE blob[] = {1, 2, 3};
    ASSERT_EQ(m_key.SetBinaryValue(L"b", blob, sizeof(blob)), ERROR_SUCCESS);
    BYTE small[2];
    DWORD size = sizeof(small);
    // Binary queries report the full stored size, 3, when the 2-byte buffer is too small.
    EXPECT_EQ(m_key.QueryBinaryValue(L"b", small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);
}

TEST_F(RegKey, ClosedKeysBadArgumentsAndMissingValues)
{
    CRegKey closed;
    DWORD d;
    std::wstring s;
    wchar_t text[4];
    DWORD chars = ARRAYSIZE(text);
    // Closing a key that was never opened succeeds; every other call on it gives
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(closed.Close(), ERROR_SUCCESS);
    EXPECT_EQ(closed.SetDWORDValue(L"d", 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(closed.QueryDWORDValue(L"d", &d), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(closed.QueryStringValue(L"s", &s), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(closed.QueryMultiStringValue(L"m", text, &chars), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(closed.DeleteSubKey(L"x"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(closed.Flush(), ERROR_INVALID_PARAMETER);
    CRegKeyImpl closedImpl;
    EXPECT_EQ(closedImpl.SetKeyPermissions(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(closedImpl.RecurseDeleteKey(L"x"), ERROR_INVALID_PARAMETER);

    // Null data with a size, or data with size 0, is a bad parameter, while a null string gives a
    // different code, ERROR_INVALID_DATA.
    EXPECT_EQ(m_key.SetValue(L"v", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_key.SetValue(L"v", REG_BINARY, &d, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_key.SetStringValue(L"v", nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(m_key.SetMultiStringValue(L"v", nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(m_key.DeleteSubKey(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_key.QueryDWORDValue(L"missing", &d), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_key.QueryStringValue(L"missing", &s), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegKey, FailedOpenKeepsTheKeyAndCopiesShareIt)
{
    ASSERT_EQ(m_key.SetDWORDValue(L"d", 5), ERROR_SUCCESS);
    HKEY before = m_key.Handle();
    // A failed Open leaves the key that was already open in place, its handle unchanged.
    EXPECT_EQ(m_key.Open(HKEY_CURRENT_USER, L"Software\\VnInstTest\\missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_key.Handle(), before);
    CRegKey copy = m_key;
    DWORD d = 0;
    EXPECT_EQ(copy.QueryDWORDValue(L"d", &d), ERROR_SUCCESS);
    EXPECT_EQ(d, 5u);

    // The copy shares the handle: detaching through m_key clears it for copy as well, and other
    // takes the detached handle over.
    HKEY detached = m_key.Detach();
    EXPECT_EQ(copy.Handle(), nullptr);
    CRegKey other;
    other.Attach(detached);
    EXPECT_EQ(other.QueryDWORDValue(L"d", &d), ERROR_SUCCESS);
}

TEST_F(RegKey, EnumKeyAndRecurseDeleteKey)
{
    CRegKeyImpl impl;
    ASSERT_EQ(impl.Open(HKEY_CURRENT_USER, kTestRoot), ERROR_SUCCESS);
    for (const wchar_t* path : {L"tree\\a\\deep\\deeper", L"tree\\b", L"tree\\c\\x", L"keep"}) {
        CRegKeyImpl child;
        ASSERT_EQ(child.Create(impl.Handle(), path), ERROR_SUCCESS);
        ASSERT_EQ(child.SetDWORDValue(L"v", 1), ERROR_SUCCESS);
    }
    std::vector<std::wstring> names;
    wchar_t name[64];
    DWORD chars = ARRAYSIZE(name);
    // chars is reset to the buffer size each round, since EnumKey replaces it with the length of
    // the name found.
    for (DWORD i = 0; impl.EnumKey(i, name, &chars) == ERROR_SUCCESS; ++i, chars = ARRAYSIZE(name))
        names.push_back(name);
    // Only direct subkeys are listed, not the nested levels under tree.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"keep", L"tree"}));

    // Removes tree with all its nested levels and values but not its sibling keep. A second call
    // finds nothing and returns ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(impl.RecurseDeleteKey(L"tree"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\VnInstTest\\tree"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\VnInstTest\\keep"));
    EXPECT_EQ(impl.RecurseDeleteKey(L"tree"), ERROR_FILE_NOT_FOUND);
}

// Wine's SHDeleteKeyW with an empty subkey empties the key but keeps it; this shows the key
// itself goes too. Windows versions whose SHDeleteKeyW removes it are covered by the same path.
TEST_F(RegKey, DeleteOnCloseRemovesTheKeyWithItsSubtree)
{
    CRegKeyImpl doomed;
    ASSERT_EQ(doomed.Create(HKEY_CURRENT_USER, L"Software\\VnInstTest\\doomed"), ERROR_SUCCESS);
    CRegKeyImpl child;
    ASSERT_EQ(child.Create(doomed.Handle(), L"child\\grandchild"), ERROR_SUCCESS);
    ASSERT_EQ(child.SetStringValue(L"s", L"v"), ERROR_SUCCESS);
    // The child handle is closed before the key is removed, so no handle of this test stays open
    // inside the subtree.
    child.Close();
    doomed.SetDeleteOnClose(true);
    EXPECT_EQ(doomed.Close(), ERROR_SUCCESS);
    // The key and its subtree go, and the parent stays.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\VnInstTest\\doomed"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kTestRoot));

    // The flag belongs to the key it was set on, not to the next one opened in its place.
    CRegKeyImpl reused;
    ASSERT_EQ(reused.Create(HKEY_CURRENT_USER, L"Software\\VnInstTest\\first"), ERROR_SUCCESS);
    reused.SetDeleteOnClose(true);
    // Creating a new key through the same object closes the flagged one, which is deleted then.
    // The flag does not pass to second, which survives Close.
    ASSERT_EQ(reused.Create(HKEY_CURRENT_USER, L"Software\\VnInstTest\\second"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\VnInstTest\\first"));
    reused.Close();
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\VnInstTest\\second"));
}

TEST_F(RegKey, SetKeyPermissionsGrantsUsersRead)
{
    CRegKeyImpl impl;
    // KEY_ALL_ACCESS includes the rights to read and change the key's DACL.
    ASSERT_EQ(impl.Create(HKEY_CURRENT_USER, L"Software\\VnInstTest\\acl", nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    ASSERT_EQ(impl.SetKeyPermissions(), ERROR_SUCCESS);

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(impl.Handle(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID users = nullptr;
    // Builds the SID of the built-in Users group to search the DACL for.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0,
                                         0, 0, 0, &users));
    bool found = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) ||
            ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        // Only an access-allowed entry for Users that holds every KEY_READ bit counts.
        if (EqualSid(&ace->SidStart, users) && (ace->Mask & KEY_READ) == KEY_READ)
            found = true;
    }
    FreeSid(users);
    LocalFree(descriptor);
    EXPECT_TRUE(found);
}

// Both registry views of HKLM\Software; the test process is 32-bit on 64-bit Wine.
class RegKeyViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BOOL wow64 = FALSE;
        IsWow64Process(GetCurrentProcess(), &wow64);
        // Skips unless running under WOW64, where the 32-bit and 64-bit views differ.
        if (!wow64)
            GTEST_SKIP() << "needs a 32-bit process on 64-bit Windows";
        // Clears both views before the test as well as after it.
        TearDown();
    }
    void TearDown() override
    {
        RemoveTestRoot(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
        RemoveTestRoot(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY);
    }
};

TEST_F(RegKeyViews, ValuesAndDeletionsStayInTheViewTheKeyWasOpenedIn)
{
    CRegKey key64;
    ASSERT_EQ(key64.Create(HKEY_LOCAL_MACHINE, L"Software\\VnInstTest\\view", nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE | KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    ASSERT_EQ(key64.SetDWORDValue(L"d", 64), ERROR_SUCCESS);
    // A key created in the 64-bit view is not visible through the 32-bit view.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\VnInstTest\\view", KEY_WOW64_32KEY));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\VnInstTest\\view", KEY_WOW64_64KEY));

    CRegKey parent64;
    ASSERT_EQ(parent64.Open(HKEY_LOCAL_MACHINE, kTestRoot, KEY_READ | KEY_WRITE | KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    CRegKey parent32;
    ASSERT_EQ(parent32.Create(HKEY_LOCAL_MACHINE, kTestRoot, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_READ | KEY_WRITE | KEY_WOW64_32KEY),
              ERROR_SUCCESS);
    // Deleting through the 32-bit view finds no such subkey there and leaves the 64-bit one alone.
    EXPECT_EQ(parent32.DeleteSubKey(L"view"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\VnInstTest\\view", KEY_WOW64_64KEY));

    // The handle to view is closed before the parent deletes it through the 64-bit view.
    key64.Close();
    EXPECT_EQ(parent64.DeleteSubKey(L"view"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\VnInstTest\\view", KEY_WOW64_64KEY));
}

class ObfuscatedRegKey : public RegKey
{
protected:
    Basalt::CObfuscatedRegKey m_scrambled;
    void SetUp() override
    {
        RegKey::SetUp();
        ASSERT_EQ(m_scrambled.Open(HKEY_CURRENT_USER, kTestRoot), ERROR_SUCCESS);
    }
};

TEST_F(ObfuscatedRegKey, EveryTypeReadsBackUnchangedAndIsStoredScrambled)
{
    // A 200000-byte value filled with i % 251, so any lost, shifted or reordered byte would show
    // in the comparison.
    std::vector<BYTE> large(200000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<BYTE>(i % 251);
    ASSERT_EQ(m_scrambled.SetDWORDValue(L"d", 0xCAFEF00D), ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetQWORDValue(L"q", 1ull << 40), ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetBinaryValue(L"large", large.data(), static_cast<DWORD>(large.size())),
              ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetStringValue(L"s", L"Gr\u00fc\u00dfe \u4e16\u754c secret"), ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetStringValue(L"empty", L""), ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetMultiStringValue(L"m", L"\u00e9t\u00e9\0hiver\0"), ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetGUIDValue(L"g", kGuid), ERROR_SUCCESS);

    DWORD d = 0;
    ULONGLONG q = 0;
    std::vector<BYTE> readLarge(large.size());
    DWORD size = static_cast<DWORD>(readLarge.size());
    std::wstring s = L"x", empty = L"x";
    wchar_t multi[16];
    DWORD chars = ARRAYSIZE(multi);
    GUID guid{};
    EXPECT_EQ(m_scrambled.QueryDWORDValue(L"d", &d), ERROR_SUCCESS);
    EXPECT_EQ(d, 0xCAFEF00D);
    EXPECT_EQ(m_scrambled.QueryQWORDValue(L"q", &q), ERROR_SUCCESS);
    EXPECT_EQ(q, 1ull << 40);
    EXPECT_EQ(m_scrambled.QueryBinaryValue(L"large", readLarge.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(readLarge, large);
    EXPECT_EQ(m_scrambled.QueryStringValue(L"s", &s), ERROR_SUCCESS);
    EXPECT_EQ(s, L"Gr\u00fc\u00dfe \u4e16\u754c secret");
    EXPECT_EQ(m_scrambled.QueryStringValue(L"empty", &empty), ERROR_SUCCESS);
    EXPECT_EQ(empty, L"");
    EXPECT_EQ(m_scrambled.QueryMultiStringValue(L"m", multi, &chars), ERROR_SUCCESS);
    // é, t, é, \0, hiver, \0 and the closing \0 give 3 + 1 + 5 + 1 + 1 = 11 characters.
    EXPECT_EQ(std::wstring(multi, chars), std::wstring(L"\u00e9t\u00e9\0hiver\0\0", 11));
    EXPECT_EQ(m_scrambled.QueryGUIDValue(L"g", &guid), ERROR_SUCCESS);
    EXPECT_TRUE(IsEqualGUID(guid, kGuid));
    // Type checks apply to the type the value was written with.
    EXPECT_EQ(m_scrambled.QueryStringValue(L"d", &s), ERROR_INVALID_DATA);

    // The registry holds opaque binary envelopes, not the text.
    DWORD type = 0;
    // The raw read must fit in 256 bytes. The value is stored as REG_BINARY and contains secret
    // neither as UTF-16 nor as single bytes.
    std::vector<BYTE> raw(256);
    DWORD rawSize = static_cast<DWORD>(raw.size());
    ASSERT_EQ(RegQueryValueExW(m_key.Handle(), L"s", nullptr, &type, raw.data(), &rawSize), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    std::wstring rawText(reinterpret_cast<wchar_t*>(raw.data()), rawSize / 2);
    std::string rawBytes(raw.begin(), raw.begin() + rawSize);
    EXPECT_EQ(rawText.find(L"secret"), std::wstring::npos);
    EXPECT_EQ(rawBytes.find("secret"), std::string::npos);
}

TEST_F(ObfuscatedRegKey, QueryValueReportsSizesLikeTheRegistry)
{
    ASSERT_EQ(m_scrambled.SetStringValue(L"s", L"abc"), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // Size and type are those of the original REG_SZ, not of the envelope: abc plus its terminator
    // is 4 characters, 8 bytes.
    EXPECT_EQ(m_scrambled.QueryValue(L"s", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 8u);
    wchar_t small[2];
    size = sizeof(small);
    // A 4-byte buffer gets ERROR_MORE_DATA with the same 8.
    EXPECT_EQ(m_scrambled.QueryValue(L"s", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    const wchar_t lone[] = {0xD800, 0};
    // A lone high surrogate cannot be translated, and 3 bytes is not a whole string, so neither
    // value is stored.
    EXPECT_EQ(m_scrambled.SetStringValue(L"surrogate", lone), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(m_scrambled.SetValue(L"odd", REG_SZ, L"ab", 3), ERROR_INVALID_PARAMETER);
}

TEST_F(ObfuscatedRegKey, ValuesThatAreNotIntactEnvelopesAreRejected)
{
    ASSERT_EQ(m_scrambled.SetStringValue(L"s", L"value"), ERROR_SUCCESS);
    std::vector<BYTE> envelope(128);
    DWORD size = static_cast<DWORD>(envelope.size());
    // Reads the raw envelope and trims it to the bytes actually stored.
    ASSERT_EQ(RegQueryValueExW(m_key.Handle(), L"s", nullptr, nullptr, envelope.data(), &size),
              ERROR_SUCCESS);
    envelope.resize(size);

    std::vector<BYTE> flipped = envelope;
    // Planted variants: the last byte changed, the envelope cut to 20 bytes, the right bytes under
    // REG_SZ, and plain values written through m_key without scrambling.
    flipped.back() ^= 1;
    std::vector<BYTE> truncated(envelope.begin(), envelope.begin() + 20);
    Store(L"flipped", REG_BINARY, flipped.data(), static_cast<DWORD>(flipped.size()));
    Store(L"truncated", REG_BINARY, truncated.data(), static_cast<DWORD>(truncated.size()));
    Store(L"wrong type", REG_SZ, envelope.data(), static_cast<DWORD>(envelope.size()));
    ASSERT_EQ(m_key.SetStringValue(L"plain", L"plain text"), ERROR_SUCCESS);
    ASSERT_EQ(m_key.SetDWORDValue(L"plain dword", 3), ERROR_SUCCESS);

    // Each must fail with ERROR_INVALID_DATA from every query; unlike the scrambled INI reader,
    // this key does not read plain values as they stand.
    for (const wchar_t* name : {L"flipped", L"truncated", L"wrong type", L"plain", L"plain dword"}) {
        DWORD type = 0, needed = 0;
        std::wstring text;
        DWORD d;
        EXPECT_EQ(m_scrambled.QueryValue(name, &type, nullptr, &needed), ERROR_INVALID_DATA);
        EXPECT_EQ(m_scrambled.QueryStringValue(name, &text), ERROR_INVALID_DATA);
        EXPECT_EQ(m_scrambled.QueryDWORDValue(name, &d), ERROR_INVALID_DATA);
    }
}

} // namespace
