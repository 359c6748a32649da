/*
 * Judges cabinet member names and reads a cabinet's header and file table straight from raw bytes.
 * IsSafeMemberName splits a name on either separator and passes each component through checks for
 * emptiness, dots and spaces only, device names and forbidden characters. ScanCabinet walks the
 * header through a bounds-checked Reader, skips the optional reserve and set names, then reads
 * each file-table entry in turn, collecting names, sizes and attributes and noting the first
 * refused name. No state is shared between calls.
 */
#include "inf/ops/CabMemberName.h"

#include <array>

namespace VnCab {
namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsForbiddenCharacter(char c)
{
    static constexpr std::string_view kForbidden = ":*?\"<>|";
    // The cast makes bytes of 0x80 and above count as high rather than negative, so only 0x00 to
    // 0x1F are refused as control characters.
    return static_cast<unsigned char>(c) < 0x20 || kForbidden.find(c) != std::string_view::npos;
}

char Upper(char c)
{
    // Only ASCII letters are folded, so bytes of other code pages compare exactly and are never
    // mistaken for letters.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

// A digit, or a superscript one, two or three: Windows numbers ports with both. The name's bytes
// are code page 1252 or UTF-8, so either spelling of a superscript counts.
bool IsDeviceNumber(std::string_view number)
{
    // One byte is an ASCII digit or the code page 1252 superscript; two bytes must be the UTF-8
    // superscript. "COM10" gives "10", which is neither, so it is allowed.
    if (number.size() == 1)
        return (number[0] >= '0' && number[0] <= '9') || number == "\xB9" || number == "\xB2" ||
               number == "\xB3";
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Windows opens the device, not a file, for these names whatever extension follows.
bool IsDeviceName(std::string_view component)
{
    // The stem ends at the first dot and loses trailing spaces: "con .txt" gives "con" and is
    // refused.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                                 "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : kDevices)
        if (EqualsNoCase(stem, device))
            return true;
    // Fewer than four bytes means no number follows, so a bare "COM" or "LPT" stays allowed.
    if (stem.size() < 4 ||
        !(EqualsNoCase(stem.substr(0, 3), "COM") || EqualsNoCase(stem.substr(0, 3), "LPT")))
        return false;
    return IsDeviceNumber(stem.substr(3));
}

// Windows drops trailing dots and spaces, so "..", "..." and ". ." all climb or vanish.
bool IsOnlyDotsAndSpaces(std::string_view component)
{
    return component.find_first_not_of(". ") == std::string_view::npos;
}

bool IsSafeComponent(std::string_view component)
{
    if (component.empty() || IsOnlyDotsAndSpaces(component) || IsDeviceName(component))
        return false;
    for (char c : component)
        if (IsForbiddenCharacter(c))
            return false;
    return true;
}

} // namespace

bool IsSafeMemberName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxMemberName)
        return false;
    size_t start = 0;
    // Looping while start equals the size makes a trailing separator yield a final empty
    // component: "a\" checks "a", then "" at start 2, and is refused. A leading separator or a
    // doubled one gives an empty component in the same way.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        if (!IsSafeComponent(name.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

// Layout of the cabinet header and file table (all values little-endian).
constexpr size_t kHeaderSize = 36;
constexpr size_t kCabinetSizeAt = 8;
constexpr size_t kFilesOffsetAt = 16;
constexpr size_t kFolderCountAt = 26;
constexpr size_t kFileCountAt = 28;
constexpr size_t kFlagsAt = 30;
constexpr size_t kFileFixedSize = 16;
constexpr size_t kFileSizeAt = 0;
constexpr size_t kFileFolderAt = 8;
constexpr size_t kFileAttributesAt = 14;
constexpr uint16_t kFlagPrevCabinet = 0x0001;
constexpr uint16_t kFlagNextCabinet = 0x0002;
constexpr uint16_t kFlagReservePresent = 0x0004;
constexpr uint16_t kFolderContinued = 0xFFFD;

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The offset is checked before the subtraction, so neither the subtraction nor an offset plus
    // count can wrap around.
    bool Has(size_t offset, size_t count) const { return offset <= m_size && count <= m_size - offset; }
    uint16_t U16(size_t offset) const
    {
        return static_cast<uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
    }
    uint32_t U32(size_t offset) const
    {
        return static_cast<uint32_t>(U16(offset)) | (static_cast<uint32_t>(U16(offset + 2)) << 16);
    }
    // Length of the zero-terminated text at offset, at most limit bytes; npos when it does not end in time.
    size_t TextLength(size_t offset, size_t limit) const
    {
        // i may reach limit, so a name of exactly kMaxMemberName bytes plus its zero still fits;
        // running off the data also gives npos.
        for (size_t i = 0; i <= limit && offset + i < m_size; ++i)
            if (m_data[offset + i] == 0)
                return i;
        return std::string_view::npos;
    }
    std::string_view Text(size_t offset, size_t length) const
    {
        return std::string_view(reinterpret_cast<const char*>(m_data + offset), length);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// Only the result is set; members stays 0 and every list stays empty.
ScanReport Failed(ScanResult result)
{
    ScanReport report;
    report.result = result;
    return report;
}

// Offset of the first byte after the header's optional reserve and set names; 0 when corrupt.
size_t SkipHeaderExtras(const Reader& cab, uint16_t flags)
{
    // The first of the four reserve bytes holds a 16-bit count of reserve bytes that follow them,
    // and both are skipped.
    size_t offset = kHeaderSize;
    if (flags & kFlagReservePresent) {
        if (!cab.Has(offset, 4))
            return 0;
        offset += 4 + cab.U16(offset);
    }
    // Each set flag adds two zero-terminated strings, each bounded like a member name.
    int names = ((flags & kFlagPrevCabinet) ? 2 : 0) + ((flags & kFlagNextCabinet) ? 2 : 0);
    for (int i = 0; i < names; ++i) {
        size_t length = cab.TextLength(offset, kMaxMemberName);
        if (length == std::string_view::npos)
            return 0;
        offset += length + 1;
    }
    return offset;
}

} // namespace

ScanReport ScanCabinet(const uint8_t* data, size_t size)
{
    Reader cab(data, size);
    if (!data || !cab.Has(0, 4) || cab.Text(0, 4) != "MSCF")
        return Failed(ScanResult::NotCabinet);
    // A declared size beyond the buffer means the data is truncated.
    if (!cab.Has(0, kHeaderSize) || cab.U32(kCabinetSizeAt) > size)
        return Failed(ScanResult::Corrupt);
    uint16_t flags = cab.U16(kFlagsAt);
    size_t extrasEnd = SkipHeaderExtras(cab, flags);
    size_t offset = cab.U32(kFilesOffsetAt);
    // The file table may not start inside the header or its extras; a start past the data is
    // caught by Has in the loop.
    if (extrasEnd == 0 || offset < extrasEnd)
        return Failed(ScanResult::Corrupt);
    uint16_t folders = cab.U16(kFolderCountAt);
    ScanReport report;
    report.members = cab.U16(kFileCountAt);
    bool continued = (flags & (kFlagPrevCabinet | kFlagNextCabinet)) != 0;
    bool unsafe = false;
    for (size_t i = 0; i < report.members; ++i) {
        if (!cab.Has(offset, kFileFixedSize))
            return Failed(ScanResult::Corrupt);
        uint16_t folder = cab.U16(offset + kFileFolderAt);
        size_t nameAt = offset + kFileFixedSize;
        size_t length = cab.TextLength(nameAt, kMaxMemberName);
        // A folder index below kFolderContinued must name one of the cabinet's folders; higher
        // values mark continued members.
        if (length == std::string_view::npos || (folder < kFolderContinued && folder >= folders))
            return Failed(ScanResult::Corrupt);
        continued = continued || folder >= kFolderContinued;
        std::string_view name = cab.Text(nameAt, length);
        report.names.emplace_back(name);
        report.sizes.push_back(cab.U32(offset + kFileSizeAt));
        report.attributes.push_back(cab.U16(offset + kFileAttributesAt));
        // Scanning goes on after the first refused name, so names, sizes and attributes stay
        // complete for every member.
        if (!unsafe && !IsSafeMemberName(name)) {
            unsafe = true;
            report.unsafeName = name;
        }
        offset = nameAt + length + 1;
    }
    // A refused name outranks the set: it must be reported whatever else the cabinet holds.
    report.result = unsafe ? ScanResult::UnsafeName : continued ? ScanResult::Spanning : ScanResult::Ok;
    return report;
}

} // namespace VnCab
