/*
 * Reads the members of a zip archive held wholly in memory, by way of its central directory.
 * ReadZipMembers finds the end record by scanning back from the tail, then walks the directory
 * entries in order. For each member it checks the local header and the data range against the
 * buffer, then copies stored data or inflates deflated data with zlib. Damage to the archive as a
 * whole ends the read with a message, while a member that cannot be read is named in problems and
 * skipped.
 */
#include "ZipReader.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
// These are the fixed sizes of the end record, a directory entry and a local header; the
// variable-length name, extra field and comment follow each one.
constexpr size_t kEndSize = 22, kEntrySize = 46, kLocalSize = 30;
constexpr size_t kMaxComment = 0xFFFF;
// A member that claims more than this is not a log folder's.
constexpr uint64_t kMaxMemberSize = 1ull << 31;

// Zip stores every number little-endian; at + 1 must lie inside bytes.
uint32_t Read16(std::string_view bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
}

uint32_t Read32(std::string_view bytes, size_t at)
{
    return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

bool FindEndOfDirectory(std::string_view zip, size_t* at)
{
    if (zip.size() < kEndSize)
        return false;
    // The end record must sit within the last 22 + 65535 bytes, because a trailing comment is at
    // most 0xFFFF long. The scan runs backward from the last offset where a whole record fits down
    // to that bound, so the record nearest the end wins.
    const size_t lowest = zip.size() > kEndSize + kMaxComment ? zip.size() - kEndSize - kMaxComment : 0;
    for (size_t i = zip.size() - kEndSize + 1; i-- > lowest;)
        if (Read32(zip, i) == kEndOfDirectory) {
            *at = i;
            return true;
        }
    return false;
}

// Inflates raw deflate data (negative window bits, no zlib header) in one call into a buffer of
// exactly the size the directory gave. Success needs the stream to end and fill that buffer
// exactly, so both a short member and an overlong one fail.
bool Inflate(std::string_view packed, uint64_t size, std::string& out)
{
    out.assign(static_cast<size_t>(size), '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return whole;
}

} // namespace

bool ReadZipMembers(std::string_view zip, std::vector<VnLogInput>& members,
                    std::vector<std::string>& problems, std::string& message)
{
    size_t end = 0;
    if (!FindEndOfDirectory(zip, &end)) {
        message = "not a zip archive, or one cut short: its directory is missing";
        return false;
    }
    const uint32_t count = Read16(zip, end + 10);
    const uint32_t directorySize = Read32(zip, end + 12);
    size_t at = Read32(zip, end + 16);
    // A count of 0xFFFF or an offset of 0xFFFFFFFF are the ZIP64 markers; the directory must also
    // end at or before the end record.
    if (count == 0xFFFF || at == 0xFFFFFFFF || static_cast<uint64_t>(at) + directorySize > end) {
        message = "a zip archive this reader cannot take (ZIP64, or a damaged directory)";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (at + kEntrySize > end || Read32(zip, at) != kDirectoryEntry) {
            message = "damaged zip directory at entry " + std::to_string(i + 1);
            return false;
        }
        const uint32_t flags = Read16(zip, at + 8), method = Read16(zip, at + 10);
        const uint32_t packedSize = Read32(zip, at + 20), size = Read32(zip, at + 24);
        const size_t nameLength = Read16(zip, at + 28), extra = Read16(zip, at + 30),
                     comment = Read16(zip, at + 32);
        const size_t local = Read32(zip, at + 42);
        if (at + kEntrySize + nameLength > end) {
            message = "damaged zip directory at entry " + std::to_string(i + 1);
            return false;
        }
        std::string name(zip.substr(at + kEntrySize, nameLength));
        // The walk moves to the next entry before any of the skips below, so a skipped member
        // never stalls it.
        at += kEntrySize + nameLength + extra + comment;
        // Names ending in a slash or backslash are folder entries and carry no data.
        if (!name.empty() && (name.back() == '/' || name.back() == '\\'))
            continue;
        if (flags & 1) {
            problems.push_back(name + ": encrypted, not read");
            continue;
        }
        if (local + kLocalSize > zip.size() || Read32(zip, local) != kLocalHeader) {
            problems.push_back(name + ": damaged (its local header is missing)");
            continue;
        }
        // The data starts after the local header's own name and extra lengths, which can differ
        // from the directory's.
        const size_t data = local + kLocalSize + Read16(zip, local + 26) + Read16(zip, local + 28);
        // packedSize is compared with the room left after data rather than added to it, which
        // avoids overflow. Sizes above kMaxMemberSize are refused before any buffer is allocated.
        if (data > zip.size() || packedSize > zip.size() - data || size > kMaxMemberSize) {
            problems.push_back(name + ": cut short");
            continue;
        }
        const std::string_view packed = zip.substr(data, packedSize);
        VnLogInput member{name, {}};
        // A stored member is copied only when its two sizes agree; one that does not falls through
        // to the "compressed by method 0" problem.
        if (method == 0 && packedSize == size) {
            member.bytes.assign(packed);
        } else if (method == 8) {
            if (!Inflate(packed, size, member.bytes)) {
                problems.push_back(name + ": damaged compressed data");
                continue;
            }
        } else {
            problems.push_back(name + ": compressed by method " + std::to_string(method) + ", not read");
            continue;
        }
        members.push_back(std::move(member));
    }
    return true;
}
