#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RoundTrip
{
    UINT codePage;
    std::string narrow;
    std::wstring wide;
};

// The same characters take different bytes in each code page; 0x80 is the euro sign in 1252.
TEST(TextConvert, RoundTripsEachCodePage)
{
    const RoundTrip cases[] = {
        {CP_UTF8, "caf\xC3\xA9 \xE2\x82\xAC", L"caf\u00E9 \u20AC"},
        {1252, "caf\xE9 \x80", L"caf\u00E9 \u20AC"},
        {CP_UTF8, "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(VnToWide(c.narrow, c.codePage), c.wide);
        EXPECT_EQ(VnFromWide(c.wide, c.codePage), c.narrow);
    }
}

TEST(TextConvert, StrictFlagsRefuseInvalidText)
{
    const std::string badUtf8 = "ok\xC3(";
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(VnTryToWide(badUtf8, CP_UTF8, MB_ERR_INVALID_CHARS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(VnToWide(badUtf8, CP_UTF8, MB_ERR_INVALID_CHARS), L"");
    // Without the flag the bad byte becomes a replacement character instead.
    EXPECT_EQ(VnToWide(badUtf8, CP_UTF8), L"ok\uFFFD(");

    const std::wstring loneSurrogate = L"a\xD800z";
    EXPECT_FALSE(VnTryFromWide(loneSurrogate, CP_UTF8, WC_ERR_INVALID_CHARS));
    EXPECT_EQ(VnFromWide(loneSurrogate, CP_UTF8, WC_ERR_INVALID_CHARS), "");
}

// Callers that must tell "nothing to convert" from "could not convert" rely on this.
TEST(TextConvert, EmptyTextIsAConversionNotAFailure)
{
    const std::optional<std::wstring> wide = VnTryToWide("", CP_UTF8, MB_ERR_INVALID_CHARS);
    ASSERT_TRUE(wide);
    EXPECT_TRUE(wide->empty());
    const std::optional<std::string> narrow = VnTryFromWide(L"", CP_UTF8, WC_ERR_INVALID_CHARS);
    ASSERT_TRUE(narrow);
    EXPECT_TRUE(narrow->empty());
}

TEST(TextConvert, LengthIsTheViewsOwn)
{
    // Registry multi-strings: embedded and trailing zeros survive both ways.
    const std::wstring multi(L"a\0b\0\0", 5);
    const std::string utf8("a\0b\0\0", 5);
    EXPECT_EQ(VnFromWide(multi, CP_UTF8), utf8);
    EXPECT_EQ(VnToWide(utf8, CP_UTF8), multi);
    // A view into a longer buffer converts only its own characters.
    EXPECT_EQ(VnToWide(std::string_view("abcdef", 3), CP_ACP), L"abc");
    EXPECT_EQ(VnFromWide(std::wstring_view(L"abcdef", 3), CP_ACP), "abc");
}

} // namespace
