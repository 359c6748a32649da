/*
 * Converts resource names between UTF-16 and UTF-8, rejecting unpaired surrogates and malformed,
 * overlong or surrogate UTF-8. StaysInsideFolder converts a name to UTF-8 and passes it to
 * VnCab::IsSafeMemberName.
 */
#include "factory/pamsdk/PAMNames.h"

#include "inf/ops/CabMemberName.h"

#include <cstdint>

namespace Brenx::Internal {
namespace {

void AppendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    // For U+00E9 there is 1 trailing byte. The lead is 0xC0 | 0x03 = 0xC3 and the trailing byte is
    // 0x80 | 0x29 = 0xA9.
    int trailing = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static const uint8_t kLead[] = {0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(kLead[trailing] | (c >> (6 * trailing)));
    for (int i = trailing - 1; i >= 0; --i)
        out += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
}

// The next code point of UTF-8 text; false for a malformed, overlong or surrogate sequence.
bool NextCodePoint(std::string_view text, size_t& at, char32_t& c)
{
    // The caller guarantees that at is below text.size().
    uint8_t lead = static_cast<uint8_t>(text[at++]);
    int trailing = lead < 0x80             ? 0
                   : (lead & 0xE0) == 0xC0 ? 1
                   : (lead & 0xF0) == 0xE0 ? 2
                   : (lead & 0xF8) == 0xF0 ? 3
                                           : -1;
    // A lead with more trailing bytes than remain is a truncated sequence.
    if (trailing < 0 || text.size() - at < static_cast<size_t>(trailing))
        return false;
    static const char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // 0x3F >> trailing keeps the lead's payload bits: 0x1F, 0x0F or 0x07.
    c = trailing == 0 ? lead : lead & (0x3F >> trailing);
    for (int i = 0; i < trailing; ++i) {
        uint8_t next = static_cast<uint8_t>(text[at++]);
        if ((next & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (next & 0x3F);
    }
    // kSmallest rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    return c >= kSmallest[trailing] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

} // namespace

std::optional<std::string> Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            return std::nullopt;
        AppendUtf8(c, out);
    }
    return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        if (!NextCodePoint(text, at, c))
            return std::nullopt;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // This reverses the pairing above: 0x1F600 becomes D83D and DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

bool StaysInsideFolder(std::u16string_view name)
{
    std::optional<std::string> utf8 = Utf16ToUtf8(name);
    // A name that is not well-formed UTF-16 is refused.
    return utf8 && VnCab::IsSafeMemberName(*utf8);
}

} // namespace Brenx::Internal
