/*
 * Reads a PAM package's string, link and file tables in one forward pass. CTableCursor hands out
 * fixed-size entries in order, and every offset inside an entry is checked against CDataArea, the
 * package body. Strings and files are added to the package, while links are only validated. For
 * versions other than 2, files split into four BCJ2 streams are decoded through a reused scratch
 * buffer and written back into the body. The first missing or malformed entry logs a message and
 * stops loading with false.
 */
#include "factory/pamsdk/PAMTables.h"

#include "factory/pamsdk/Bcj2Decoder.h"
#include "factory/pamsdk/PAMReport.h"

#include <cstring>
#include <new>

namespace Brenx::Internal {
namespace {

// Entry sizes in bytes. A V3 file entry holds name offset (4), name length (2), decoded length
// (4), kind (1) and four offset/length pairs (32), 43 bytes in all.
constexpr size_t kStringEntry = 14;
constexpr size_t kLinkEntry = 24;
constexpr size_t kEventEntry = 8;
constexpr size_t kFileEntryV2 = 14;
constexpr size_t kFileEntryV3 = 43;
// Storage kinds, held in byte 10 of a V3 file entry.
constexpr uint8_t kStored = 1;
constexpr uint8_t kSplitExecutable = 4;

// Entries are taken one after another from the tables; each must lie wholly inside them.
class CTableCursor
{
public:
    explicit CTableCursor(const CByteRange& tables) : m_tables(tables) {}

    bool Take(uint64_t length, CByteRange& entry)
    {
        // The position advances only when the whole entry fits, so a failed Take leaves the cursor
        // where it was.
        if (!m_tables.Has(m_position, length))
            return false;
        entry = CByteRange(m_tables.Data() + m_position, length);
        m_position += length;
        return true;
    }

private:
    CByteRange m_tables;
    uint64_t m_position = 0;
};

struct CDataArea
{
    uint8_t* data;
    uint64_t length;

    // Compares size with the room left after offset instead of adding the two, so large values
    // cannot wrap. With length 100, offset 90 and size 20, the check 20 <= 10 fails.
    bool Has(uint64_t offset, uint64_t size) const { return offset <= length && size <= length - offset; }
    // Reads little-endian UTF-16 units, so bytes 0x41 0x00 become u'A'. An odd last byte would be
    // dropped; callers reject odd lengths before calling this.
    std::u16string Text(uint64_t offset, uint64_t size) const
    {
        std::u16string text(size / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(data[offset + 2 * i] | (data[offset + 2 * i + 1] << 8));
        return text;
    }
};

bool IsEven(uint32_t length)
{
    return (length & 1) == 0;
}

struct TableMessages
{
    const char* function;
    const wchar_t* missing;
    const wchar_t* invalid;
};

// Logs under the table's function name and returns false, so callers can return its result
// directly.
bool Fail(const TableMessages& table, const wchar_t* message)
{
    PAM_REPORT(Basalt::kLogError, table.function, L"%ls", message);
    return false;
}

bool LoadStringResources(CTableCursor& cursor, uint16_t count, const CDataArea& area, v2::PAMFile& package)
{
    const TableMessages strings = {"Brenx::Internal::LoadStringResources",
                                   L"Failed to read string data. Missing string data.",
                                   L"Failed to read string data. Invalid string data."};
    for (uint16_t i = 0; i < count; ++i) {
        CByteRange entry;
        if (!cursor.Take(kStringEntry, entry))
            return Fail(strings, strings.missing);
        // String entry: name offset at 0, 16-bit name length at 4, value offset at 6, 32-bit value
        // length at 10.
        uint32_t nameAt = entry.U32(0), nameLength = entry.U16(4), valueAt = entry.U32(6),
                 valueLength = entry.U32(10);
        if (!area.Has(nameAt, nameLength) || !area.Has(valueAt, valueLength))
            return Fail(strings, strings.missing);
        if (!IsEven(nameLength) || !IsEven(valueLength))
            return Fail(strings, strings.invalid);
        // A rejection by AddString stops loading without a message here.
        if (!package.AddString(area.Text(nameAt, nameLength), area.Text(valueAt, valueLength)))
            return false;
    }
    return true;
}

// Link records are checked and dropped: the loaded package keeps no link data.
bool LoadLinkResources(CTableCursor& cursor, uint16_t count, const CDataArea& area)
{
    const char* function = "Brenx::Internal::LoadLinkResources";
    const TableMessages links = {function, L"Failed to read link data. Missing link data.",
                                 L"Failed to read link data. Invalid link data."};
    const TableMessages urls = {function, L"Failed to read URL data. Missing URL data.",
                                L"Failed to read URL data. Invalid URL data."};
    const TableMessages events = {function, L"Failed to read event data. Missing event data.",
                                  L"Failed to read event data. Invalid event data."};
    for (uint16_t i = 0; i < count; ++i) {
        CByteRange entry;
        if (!cursor.Take(kLinkEntry, entry))
            return Fail(links, links.missing);
        // Link entry: name at 0/4, target at 6/10, URL at 14/18 and a 16-bit event count at 22.
        uint32_t nameLength = entry.U16(4), targetLength = entry.U32(10), urlLength = entry.U32(18);
        if (!area.Has(entry.U32(0), nameLength) || !area.Has(entry.U32(6), targetLength))
            return Fail(links, links.missing);
        if (!IsEven(nameLength) || !IsEven(targetLength))
            return Fail(links, links.invalid);
        if (!area.Has(entry.U32(14), urlLength))
            return Fail(urls, urls.missing);
        if (!IsEven(urlLength))
            return Fail(urls, urls.invalid);
        uint16_t eventCount = entry.U16(22);
        CByteRange references;
        // A link's event references, eight bytes each (offset, length), follow it directly in the
        // tables. The cursor must pass them before the next link entry.
        if (!cursor.Take(uint64_t(eventCount) * kEventEntry, references))
            return Fail(events, events.missing);
        for (uint16_t e = 0; e < eventCount; ++e) {
            uint32_t eventLength = references.U32(e * kEventEntry + 4);
            if (!area.Has(references.U32(e * kEventEntry), eventLength))
                return Fail(events, events.missing);
            if (!IsEven(eventLength))
                return Fail(events, events.invalid);
        }
    }
    return true;
}

constexpr const wchar_t* kMissingFile = L"Failed to read file data. Missing file data.";
constexpr const wchar_t* kInvalidFile = L"Failed to read file data. Invalid file data.";

bool LoadFileResources(CTableCursor& cursor, uint16_t count, const CDataArea& area, v2::PAMFile& package)
{
    const TableMessages files = {"Brenx::Internal::LoadFileResources", kMissingFile, kInvalidFile};
    for (uint16_t i = 0; i < count; ++i) {
        CByteRange entry;
        if (!cursor.Take(kFileEntryV2, entry))
            return Fail(files, files.missing);
        // V2 file entry: name offset, 16-bit name length, data offset, 32-bit data length; there
        // is no storage kind.
        uint32_t nameAt = entry.U32(0), nameLength = entry.U16(4), dataAt = entry.U32(6),
                 length = entry.U32(10);
        if (!area.Has(nameAt, nameLength) || !area.Has(dataAt, length))
            return Fail(files, files.missing);
        if (!IsEven(nameLength))
            return Fail(files, files.invalid);
        // AddFile receives a pointer into the body at dataAt, not a separate buffer.
        if (!package.AddFile(area.Text(nameAt, nameLength), area.data + dataAt, length))
            return false;
    }
    return true;
}

// Decoded size and four stream offset/length pairs from a V3 entry, indexed in the order main,
// call, jump, rc used for Bcj2Streams below.
struct SplitExecutable
{
    uint32_t decodedLength;
    uint32_t offsets[4];
    uint32_t lengths[4];
};

// Decodes a BCJ2-split executable and puts it back over its streams from stream 0's offset. False (the
// file then loads with length 0) when memory runs out, a stream lies outside the area, the decoder stops
// short, or the result would not fit the area.
// The decoder's output buffer, kept from one executable to the next: fresh pages for every file would
// cost as much as the decoding.
class CScratch
{
public:
    uint8_t* Get(uint32_t size, const PAMLoadLimits& limits)
    {
        // A buffer that is already large enough is reused. Otherwise the old buffer is freed
        // first, so a refusal leaves the scratch empty.
        if (size <= m_size && m_buffer)
            return m_buffer.get();
        m_buffer.reset();
        m_size = 0;
        // Sizes above limits.maxBuffer are refused. A zero size still gets one byte, so a non-null
        // result always means success.
        if (size <= limits.maxBuffer)
            m_buffer.reset(new (std::nothrow) uint8_t[size ? size : 1]);
        if (m_buffer)
            m_size = size;
        return m_buffer.get();
    }

private:
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_size = 0;
};

bool DecodeSplitExecutable(const SplitExecutable& file, const std::u16string& name,
                           const PAMLoadLimits& limits, const CDataArea& area, CScratch& scratch)
{
    const char* function = "Brenx::Internal::LoadFileResourcesV3";
    std::wstring shown(name.begin(), name.end());
    // A decodedLength above limits.maxBuffer yields null here, and the file is skipped.
    uint8_t* decoded = scratch.Get(file.decodedLength, limits);
    if (!decoded) {
        PAM_REPORT(Basalt::kLogError, function, L"Insufficient memory extracting %ls - skipping\r\n",
                   shown.c_str());
        return false;
    }
    Bcj2Streams streams;
    const uint8_t** starts[4] = {&streams.main, &streams.call, &streams.jump, &streams.rc};
    size_t* sizes[4] = {&streams.mainSize, &streams.callSize, &streams.jumpSize, &streams.rcSize};
    // The output will replace the body from stream 0's offset, so that span must fit in the area,
    // and so must each stream.
    bool inside = area.Has(file.offsets[0], file.decodedLength);
    for (int s = 0; s < 4 && inside; ++s) {
        inside = area.Has(file.offsets[s], file.lengths[s]);
        *starts[s] = area.data + file.offsets[s];
        *sizes[s] = file.lengths[s];
    }
    // Decoding goes to scratch first because the streams it reads lie in the same bytes the output
    // overwrites.
    if (!inside || !DecodeBcj2(streams, decoded, file.decodedLength)) {
        PAM_REPORT(Basalt::kLogError, function, L"Failed to decode file %ls - skipping\r\n", shown.c_str());
        return false;
    }
    std::memcpy(area.data + file.offsets[0], decoded, file.decodedLength);
    return true;
}

bool LoadFileResourcesV3(CTableCursor& cursor, uint16_t count, const PAMLoadLimits& limits,
                         const CDataArea& area, v2::PAMFile& package)
{
    const char* function = "Brenx::Internal::LoadFileResourcesV3";
    const TableMessages files = {function, kMissingFile, kInvalidFile};
    CScratch scratch;
    for (uint16_t i = 0; i < count; ++i) {
        CByteRange entry;
        if (!cursor.Take(kFileEntryV3, entry))
            return Fail(files, files.missing);
        uint32_t nameAt = entry.U32(0), nameLength = entry.U16(4);
        if (!area.Has(nameAt, nameLength))
            return Fail(files, files.missing);
        if (!IsEven(nameLength))
            return Fail(files, files.invalid);
        std::u16string name = area.Text(nameAt, nameLength);
        // decodedLength sits at 6, and the pairs start at 11: stream s has its offset at 11+8s and
        // its length at 15+8s, so stream 3 ends at 43.
        SplitExecutable split = {entry.U32(6), {}, {}};
        for (int s = 0; s < 4; ++s) {
            split.offsets[s] = entry.U32(11 + 8 * s);
            split.lengths[s] = entry.U32(15 + 8 * s);
        }
        uint8_t kind = entry.Data()[10];
        uint32_t dataAt = split.offsets[0];
        uint32_t length = split.lengths[0];
        // Stored files use stream 0 as it is. Kind 4 files take the decoded length, or 0 if
        // decoding failed. Any other kind becomes an empty file. In every case the file is still
        // added.
        if (kind == kSplitExecutable) {
            length = DecodeSplitExecutable(split, name, limits, area, scratch) ? split.decodedLength : 0;
        } else if (kind != kStored) {
            PAM_REPORT(Basalt::kLogError, function,
                       L"Binary dll/exe has unknown number of streams. Outputting 0 byte file.");
            length = 0;
        }
        // For stored files this is the only bounds check on stream 0; a zero length passes
        // whenever dataAt is within the area.
        if (!area.Has(dataAt, length))
            return Fail(files, files.missing);
        if (!package.AddFile(std::move(name), area.data + dataAt, length))
            return false;
    }
    return true;
}

} // namespace

bool LoadPAMTables(const CByteRange& tables, const PAMHeader& header, const PAMLoadLimits& limits,
                   v2::PAMFile& package)
{
    // The cursor consumes strings, then links with their event references, then files, all back to
    // back. Skipping a table would misread the ones after it.
    CTableCursor cursor(tables);
    CDataArea area = {package.MutableBody(), package.BodyLength()};
    if (!LoadStringResources(cursor, header.stringCount, area, package))
        return false;
    // Version 4 tables have no link table.
    if (header.version != 4 && !LoadLinkResources(cursor, header.linkCount, area))
        return false;
    // Version 2 uses 14-byte file entries; every other version uses 43-byte entries.
    if (header.version == 2)
        return LoadFileResources(cursor, header.fileCount, area, package);
    return LoadFileResourcesV3(cursor, header.fileCount, limits, area, package);
}

} // namespace Brenx::Internal
