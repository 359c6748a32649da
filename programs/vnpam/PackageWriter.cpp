/*
 * Builds an unsigned PAM package: string entries, then file entries, are written to a table buffer
 * while their bytes go into a DataArea that the entries point into by offset. The header is made
 * last, once the data offset is known. Versions 3 and 4 give each file a storage method, splitting
 * x86 executables into four BCJ2 streams, and can compress tables and data together as one LZMA
 * body. Counts and name lengths are checked before building, and the total size after.
 */
#include "programs/vnpam/PackageWriter.h"

#include "factory/pamsdk/PAMFormat.h"
#include "programs/vnpam/Bcj2Encoder.h"

#include <LzmaEnc.h>

#include <cstdlib>

namespace VnPam {
namespace {

using Brenx::Internal::kLzmaPropsLength;
using Brenx::Internal::kPAMMagic;
using Brenx::Internal::kPAMSignatureLength;
using Brenx::Internal::PAMHeaderLength;

// Storage method codes written into each version 3 and 4 file entry.
constexpr uint8_t kStored = 1;
constexpr uint8_t kSplitExecutable = 4;

// Little-endian; any bits above those written are dropped, so callers depend on FitsFormat and the
// 4 GiB check for values that fit.
void Put16(std::vector<uint8_t>& out, uint64_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint64_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, (value >> 16) & 0xFFFF);
}

// The data area as it grows; every offset and length must fit 32 bits.
class DataArea
{
public:
    // Returns the offset of the first appended byte, counted from the start of the data area.
    uint64_t Put(std::span<const uint8_t> bytes)
    {
        uint64_t at = m_bytes.size();
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return at;
    }
    uint64_t PutText(const std::u16string& text)
    {
        uint64_t at = m_bytes.size();
        for (char16_t c : text)
            Put16(m_bytes, c);
        return at;
    }
    // Only grows, zero-filling, so the area covers at least from to from + length.
    void Reserve(uint64_t from, uint64_t length)
    {
        if (m_bytes.size() < from + length)
            m_bytes.resize(from + length);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A name or value entry: its offset, then its byte length in 16 (names) or 32 bits (values).
void PutText(std::vector<uint8_t>& tables, DataArea& area, const std::u16string& text, bool shortLength)
{
    Put32(tables, area.PutText(text));
    if (shortLength)
        Put16(tables, text.size() * 2);
    else
        Put32(tables, text.size() * 2);
}

void PutFileV3(std::vector<uint8_t>& tables, DataArea& area, const PackFile& file, bool split)
{
    PutText(tables, area, file.name, true);
    Put32(tables, file.data.size());
    if (!split) {
        tables.push_back(kStored);
        Put32(tables, area.Put(file.data));
        Put32(tables, file.data.size());
        // A stored entry is name, size, method, offset and length, then three zero
        // offset-and-length pairs of 8 bytes each.
        tables.resize(tables.size() + 3 * 8); // streams 1 to 3: none
        return;
    }
    tables.push_back(kSplitExecutable);
    Bcj2Output streams = EncodeBcj2(file.data);
    uint64_t first = 0;
    // The streams take slots 0 to 3 in this fixed order: main, call, jump, rc.
    for (const std::vector<uint8_t>* stream : {&streams.main, &streams.call, &streams.jump, &streams.rc}) {
        uint64_t at = area.Put(*stream);
        if (stream == &streams.main)
            first = at;
        Put32(tables, at);
        Put32(tables, stream->size());
    }
    // The loader puts the decoded file back from stream 0's offset: it must not reach the next file.
    area.Reserve(first, file.data.size());
}

// Counts are 16-bit, and so are name lengths in bytes: 32767 characters is 65534 bytes. Value
// lengths are 32-bit and checked only through the total size.
bool FitsFormat(const PackContent& content, std::string& error)
{
    if (content.strings.size() > 0xFFFF || content.files.size() > 0xFFFF) {
        error = "a package holds at most 65535 strings and 65535 files";
        return false;
    }
    for (const auto& [name, value] : content.strings)
        if (name.size() * 2 > 0xFFFF) {
            error = "a string name is longer than 32767 characters";
            return false;
        }
    for (const PackFile& file : content.files)
        if (file.name.size() * 2 > 0xFFFF) {
            error = "a file name is longer than 32767 characters";
            return false;
        }
    return true;
}

// Magic, version, data offset, a zeroed signature, then counts; version 4 has no link count, and
// version 2 ends after the counts without the compression fields.
std::vector<uint8_t> Header(uint16_t version, uint64_t dataOffset, const PackContent& content,
                            bool compressed, uint64_t uncompressedLength, const uint8_t* props)
{
    std::vector<uint8_t> header;
    Put32(header, kPAMMagic);
    Put16(header, version);
    Put32(header, dataOffset);
    header.resize(header.size() + kPAMSignatureLength);
    Put16(header, content.strings.size());
    if (version != 4)
        Put16(header, 0); // links: vnpam writes none
    Put16(header, content.files.size());
    if (version == 2)
        return header;
    Put32(header, compressed ? 1 : 0);
    Put32(header, uncompressedLength);
    header.insert(header.end(), props, props + kLzmaPropsLength);
    return header;
}

void* Allocate(void*, size_t size)
{
    return std::malloc(size);
}

void Free(void*, void* address)
{
    std::free(address);
}

bool Compress(const std::vector<uint8_t>& input, std::vector<uint8_t>& output,
              uint8_t (&props)[kLzmaPropsLength], std::string& error)
{
    CLzmaEncProps settings;
    // Level 5 on one thread; reduceSize tells the encoder the input size so it can size its
    // dictionary to it.
    LzmaEncProps_Init(&settings);
    settings.level = 5;
    settings.numThreads = 1;
    settings.reduceSize = static_cast<UInt32>(input.size());
    ISzAlloc allocator = {Allocate, Free};
    // The encoder refuses to write past destLength; incompressible data grows by a little.
    SizeT outLength = input.size() + input.size() / 16 + 4096;
    output.resize(outLength);
    SizeT propsLength = kLzmaPropsLength;
    // No end marker is written; the uncompressed length is stored in the header instead.
    SRes result = LzmaEncode(output.data(), &outLength, input.data(), input.size(), &settings, props,
                             &propsLength, 0, nullptr, &allocator, &allocator);
    if (result != SZ_OK || propsLength != kLzmaPropsLength) {
        error = "LZMA compression failed with error code " + std::to_string(result);
        return false;
    }
    output.resize(outLength);
    return true;
}

} // namespace

bool IsX86Executable(std::span<const uint8_t> data)
{
    if (data.size() < 0x40 || data[0] != 'M' || data[1] != 'Z')
        return false;
    // The PE header's offset is the little-endian value at 0x3C.
    uint64_t pe = data[0x3C] | (data[0x3D] << 8) | (data[0x3E] << 16) | (uint64_t(data[0x3F]) << 24);
    // Comparing pe with the size first keeps the subtraction from wrapping; 6 bytes cover the
    // signature and the machine field.
    if (pe > data.size() || data.size() - pe < 6)
        return false;
    if (data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] != 0 || data[pe + 3] != 0)
        return false;
    uint16_t machine = static_cast<uint16_t>(data[pe + 4] | (data[pe + 5] << 8));
    // 0x014C is the i386 machine type and 0x8664 the AMD64 one.
    return machine == 0x014C || machine == 0x8664;
}

bool BuildPackage(const PackContent& content, const PackOptions& options, std::vector<uint8_t>& package,
                  std::string& error)
{
    uint16_t version = options.version;
    // PAMHeaderLength gives 0 for versions it does not know.
    size_t headerLength = PAMHeaderLength(version);
    if (headerLength == 0) {
        error = "the format versions are 2, 3 and 4";
        return false;
    }
    if (!FitsFormat(content, error))
        return false;
    std::vector<uint8_t> tables;
    DataArea area;
    for (const auto& [name, value] : content.strings) {
        PutText(tables, area, name, true);
        PutText(tables, area, value, false);
    }
    for (const PackFile& file : content.files) {
        if (version == 2) {
            PutText(tables, area, file.name, true);
            Put32(tables, area.Put(file.data));
            Put32(tables, file.data.size());
        } else {
            PutFileV3(tables, area, file, options.splitExecutables && IsX86Executable(file.data));
        }
    }
    // The data area starts right after the header and the uncompressed tables.
    uint64_t dataOffset = headerLength + tables.size();
    uint64_t bodyLength = tables.size() + area.Bytes().size();
    // Everything up to the last data byte must be addressable by 32-bit offsets, which also keeps
    // the body length within 32 bits.
    if (dataOffset + area.Bytes().size() > 0xFFFFFFFFu) {
        error = "the package would pass 4 GiB, the largest offset its tables can hold";
        return false;
    }
    // Version 2 is never compressed, whatever the option says, since its header has no compression
    // fields.
    bool compressed = options.compress && version != 2;
    std::vector<uint8_t> body = std::move(tables);
    body.insert(body.end(), area.Bytes().begin(), area.Bytes().end());
    uint8_t props[kLzmaPropsLength] = {};
    if (compressed) {
        std::vector<uint8_t> packed;
        if (!Compress(body, packed, props, error))
            return false;
        body = std::move(packed);
    }
    package = Header(version, dataOffset, content, compressed, compressed ? bodyLength : 0, props);
    package.insert(package.end(), body.begin(), body.end());
    return true;
}

} // namespace VnPam
