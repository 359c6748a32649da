/*
 * Turns the bytes of a trust list into named sections, then into TrustListData, and compares
 * certificate fields. ParseTrustList splits the widened text into lines, rejects oversize lines
 * and control characters, skips blank and comment lines, and files each value under the latest
 * bracketed header. InterpretTrustList reads VER, ORG, SER and SHA from those sections. Both write
 * their output only on success, so a failure leaves the caller's earlier value untouched.
 */
#include "trust/TrustListFormat.h"

namespace VnTrust {
namespace {

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

std::wstring_view Trim(std::wstring_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsBinary(wchar_t c)
{
    // Every C0 control except tab, CR and LF fails the list, and so does DEL; characters from 0x80
    // up pass unchanged.
    return (c < 0x20 && c != L'\t' && c != L'\r' && c != L'\n') || c == 0x7F;
}

bool IsComment(std::wstring_view line)
{
    // Only a line that starts with a marker after trimming is skipped; text after a value on the
    // same line stays part of the value.
    return line.starts_with(L"/*") || line.starts_with(L"//") || line.starts_with(L"*/");
}

bool IsSectionHeader(std::wstring_view line)
{
    // "[]" counts as a header, and ParseTrustList then refuses its empty name.
    return line.size() >= 2 && line.front() == L'[' && line.back() == L']';
}

// Splits at LF; a CR before it belongs to the line and is trimmed with the other blanks below.
std::vector<std::wstring_view> SplitLines(std::wstring_view text)
{
    std::vector<std::wstring_view> lines;
    // A last line without LF is kept; a trailing LF adds no empty line, because the loop stops
    // once text is empty.
    while (!text.empty()) {
        std::size_t end = text.find(L'\n');
        std::wstring_view line = text.substr(0, end);
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::wstring_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool ParseDecimal(std::wstring_view text, std::uint32_t& value)
{
    // Ten digits can't overflow the 64-bit sum; "4294967295" passes and "4294967296" fails below.
    // Leading zeros are allowed: "0007" is 7.
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t result = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        result = result * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    if (result > UINT32_MAX)
        return false;
    value = static_cast<std::uint32_t>(result);
    return true;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

bool ParseThumbprint(std::wstring_view text, Thumbprint& thumbprint)
{
    // Exactly 40 hexadecimal digits in either case and no separators; "0A" gives byte 10.
    if (text.size() != thumbprint.size() * 2)
        return false;
    for (std::size_t i = 0; i < thumbprint.size(); ++i) {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        thumbprint[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

const std::vector<std::wstring>* FindSection(const TrustSections& sections, const wchar_t* name)
{
    auto it = sections.find(name);
    return it == sections.end() ? nullptr : &it->second;
}

wchar_t LowerAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

} // namespace

std::wstring WidenTrustListBytes(const std::uint8_t* bytes, std::size_t size)
{
    std::wstring text(size, L'\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<wchar_t>(bytes[i]);
    return text;
}

bool ParseTrustList(std::wstring_view text, TrustSections& sections)
{
    if (text.size() > kMaxTrustListBytes)
        return false;
    TrustSections parsed;
    // Value lines before the first header belong to no section and are dropped.
    std::vector<std::wstring>* current = nullptr;
    for (std::wstring_view raw : SplitLines(text)) {
        if (raw.size() > kMaxTrustListLine)
            return false;
        for (wchar_t c : raw) {
            if (IsBinary(c))
                return false;
        }
        std::wstring_view line = Trim(raw);
        if (line.empty() || IsComment(line))
            continue;
        if (IsSectionHeader(line)) {
            std::wstring_view name = Trim(line.substr(1, line.size() - 2));
            if (name.empty())
                return false;
            // A repeated header reopens the same section, so its values are appended to the
            // earlier ones.
            current = &parsed[std::wstring(name)];
        } else if (current) {
            current->emplace_back(line);
        }
    }
    sections = std::move(parsed);
    return true;
}

bool InterpretTrustList(const TrustSections& sections, TrustListData& data)
{
    TrustListData result;
    const auto* version = FindSection(sections, L"VER");
    // Two lines under [VER], or a value such as "12a", fail the list.
    if (!version || version->size() != 1 || !ParseDecimal(version->front(), result.version))
        return false;
    // An absent section stays std::nullopt; a header with no values gives an empty vector instead.
    if (const auto* organisations = FindSection(sections, L"ORG"))
        result.organisations = *organisations;
    if (const auto* serials = FindSection(sections, L"SER"))
        result.excludedSerials = *serials;
    if (const auto* roots = FindSection(sections, L"SHA")) {
        // A bad value fails the list: dropping it could leave no value, which accepts every root.
        for (const std::wstring& value : *roots) {
            Thumbprint thumbprint{};
            if (!ParseThumbprint(value, thumbprint))
                return false;
            result.roots.push_back(thumbprint);
        }
    }
    data = std::move(result);
    return true;
}

std::wstring FormatSerialNumber(const std::uint8_t* bytes, std::size_t size)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    text.reserve(size * 2);
    // From the last byte to the first: {0x01, 0xAB} gives "AB01".
    for (std::size_t i = size; i > 0; --i) {
        text.push_back(digits[bytes[i - 1] >> 4]);
        text.push_back(digits[bytes[i - 1] & 0xF]);
    }
    return text;
}

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    // Only A to Z are folded; other characters must match exactly.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

} // namespace VnTrust
