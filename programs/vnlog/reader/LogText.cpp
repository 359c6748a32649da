/*
 * Turns a log's bytes into UTF-8, reading single bytes as Windows-1252 or pairs as UTF-16LE, and
 * judges from a file's start whether it can be a text log at all. Both converters send each code
 * point through AppendUtf8, which writes it as one to four bytes.
 */
#include "programs/vnlog/reader/LogText.h"

namespace {

// Windows-1252 at 0x80 to 0x9F; the five holes keep their C1 code points.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr uint32_t kReplacement = 0xFFFD;

// The code point's size picks the form. For example, U+00E9 is below 0x800, so it takes two bytes:
// 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::string AnsiToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x80 are copied as they are, and 0x80 to 0x9F go through the table. From
        // 0xA0 up, a byte is its own code point, so 0xE9 becomes U+00E9 and is written as C3 A9.
        if (byte < 0x80)
            out += c;
        else
            AppendUtf8(out, byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
    }
    return out;
}

bool HasUtf16LeMark(std::string_view bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

std::string Utf16LeToUtf8(std::string_view bytes)
{
    // The mark is optional; bytes without it are read from the first byte on.
    if (HasUtf16LeMark(bytes))
        bytes.remove_prefix(2);
    std::string out;
    out.reserve(bytes.size() / 2);
    const size_t units = bytes.size() / 2;
    auto unit = [&bytes](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        uint32_t code = unit(i);
        // A high surrogate counts only when a low one follows within the units. For example, D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped. Any
        // other surrogate becomes U+FFFD.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = kReplacement;
        }
        AppendUtf8(out, code);
    }
    // An odd last byte is not counted in units, so it gets its own U+FFFD here.
    if (bytes.size() % 2)
        AppendUtf8(out, kReplacement);
    return out;
}

// Looks at the start only: a log is text from its first byte.
bool LooksBinary(std::string_view bytes)
{
    // UTF-16LE text with ASCII characters has zero high bytes, so it is judged binary here. Its
    // mark has to be checked before this is called.
    const std::string_view head = bytes.substr(0, 4096);
    size_t controls = 0;
    for (char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            return true;
        if (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\t')
            ++controls;
    }
    // The file is binary when more than one byte in twenty is a control character. With 100 bytes,
    // 6 controls give 120 > 100 and the file is binary, while 5 give 100 and it is text. Empty
    // input is text.
    return controls * 20 > head.size();
}
