/*
 * Decodes script bytes into UTF-16, encodes text back into the engine's code page 1252 bytes,
 * turns either form into UTF-8 for display, tests bytes for UTF-8 and folds ASCII case for name
 * comparisons. FromCp1252 and ToCp1252 share one 32-entry table for bytes 0x80 to 0x9F and map
 * every other byte to the code point of equal value, while AppendUtf8 encodes one code point. The
 * public functions are independent loops with no shared state.
 */
#include "inf/script/ScriptText.h"

#include "inf/script/BestFit1252.h"

#include <array>

namespace {

// Code page 1252 from 0x80 to 0x9F; the five bytes it leaves undefined stand for themselves, as in the
// system's own table.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80 to 0x9F go through the table, at index byte minus 0x80; every other byte keeps its
// value as the code point.
char16_t FromCp1252(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte);
}

// The byte of a character, or 0 when code page 1252 has none.
unsigned char ToCp1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    // A match at table index i gives byte 0x80 + i.
    for (size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    // Zero doubles as "no byte", which is why VnLacksCp1252 excludes U+0000.
    return 0;
}

// One byte below 0x80, two below 0x800, four from 0x10000 and three otherwise; 0xE9 gives 0xC3
// (0xC0 | 0xE9 >> 6) and then 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0x10000) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::u16string VnDecodeScript(std::string_view bytes, bool* utf16)
{
    std::u16string text;
    // Only the mark FF FE selects UTF-16; FE FF or a UTF-8 signature is read byte for byte as code
    // page 1252.
    const bool wide = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                      static_cast<unsigned char>(bytes[1]) == 0xFE;
    if (utf16)
        *utf16 = wide;
    if (wide) {
        text.reserve(bytes.size() / 2);
        // Starting at 2 skips the mark, and i + 1 < size drops an odd last byte, so FF FE 41 00 42
        // yields u"A".
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
        return text;
    }
    text.reserve(bytes.size());
    for (char byte : bytes)
        text.push_back(FromCp1252(static_cast<unsigned char>(byte)));
    return text;
}

bool VnLacksCp1252(char16_t c)
{
    return c != 0 && ToCp1252(c) == 0;
}

std::string VnToCp1252(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // A zero from either lookup becomes '?', and that includes U+0000 itself.
        const unsigned char byte = VnLacksCp1252(c) ? VnBestFit1252(c) : ToCp1252(c);
        out.push_back(byte ? static_cast<char>(byte) : '?');
    }
    return out;
}

std::string VnCp1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char byte : text)
        AppendUtf8(out, FromCp1252(static_cast<unsigned char>(byte)));
    return out;
}

std::string VnUtf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and ++i skips the
        // low half; any other unit goes to AppendUtf8 alone.
        const bool pair =
            c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        if (pair) {
            AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

bool VnIsUtf8Text(std::string_view bytes)
{
    bool above = false;
    // The result is true only when every sequence is valid and at least one is multibyte, so empty
    // or all-ASCII input gives false.
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Two to four bytes; no overlong forms, surrogates or characters beyond U+10FFFF.
        const size_t length = lead >= 0xC2 && lead < 0xE0   ? 2
                              : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF5 ? 4
                                                            : 0;
        // length is zero for continuation bytes, C0, C1 and F5 upward; the size check also keeps
        // the read of bytes[i + 1] in range.
        if (!length || i + length > bytes.size())
            return false;
        const unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        above = true;
        i += length;
    }
    return above;
}

char16_t VnFoldCase(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
}

std::u16string VnFolded(std::u16string_view text)
{
    std::u16string folded(text);
    for (char16_t& c : folded)
        c = VnFoldCase(c);
    return folded;
}

bool VnSameFolded(std::u16string_view a, std::u16string_view b)
{
    // Folding maps one unit to one unit, so texts of different length never match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (VnFoldCase(a[i]) != VnFoldCase(b[i]))
            return false;
    return true;
}

std::string VnFoldedCp1252(std::string_view text)
{
    // Only ASCII letters fold, and code page 1252 gives them their ASCII bytes.
    std::string folded(text);
    for (char& c : folded)
        if (static_cast<unsigned char>(c) < 0x80)
            c = static_cast<char>(VnFoldCase(static_cast<char16_t>(c)));
    return folded;
}

bool VnSameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (VnFoldCase(FromCp1252(static_cast<unsigned char>(a[i]))) !=
            VnFoldCase(FromCp1252(static_cast<unsigned char>(b[i]))))
            return false;
    return true;
}
