/*
 * Gives the header length of each supported version and reads header fields at fixed little-endian
 * offsets. Nothing is bounds-checked here, so the caller must first confirm the file holds the
 * full header length.
 */
#include "factory/pamsdk/PAMFormat.h"

#include <cstring>

namespace Brenx::Internal {

size_t PAMHeaderLength(uint16_t version)
{
    // A 0 result marks a version the loader refuses.
    switch (version) {
    case 2:
        return 112;
    case 3:
        return 125;
    case 4:
        return 123;
    default:
        return 0;
    }
}

PAMHeader ReadPAMHeader(const CByteRange& file, uint16_t version)
{
    PAMHeader header;
    header.version = version;
    header.length = PAMHeaderLength(version);
    header.dataOffset = file.U32(6);
    header.stringCount = file.U16(106);
    size_t propsAt = 0;
    // Version 4 has no link count. Version 2 leaves flags at 0, so it is never compressed and
    // keeps zeroed props.
    if (version == 4) {
        header.fileCount = file.U16(108);
        header.flags = file.U32(110);
        header.uncompressedLength = file.U32(114);
        propsAt = 118;
    } else {
        header.linkCount = file.U16(108);
        header.fileCount = file.U16(110);
        if (version == 3) {
            header.flags = file.U32(112);
            header.uncompressedLength = file.U32(116);
            propsAt = 120;
        }
    }
    // The props end where the header does: 120 + 5 = 125 for version 3 and 118 + 5 = 123 for
    // version 4.
    if (propsAt != 0)
        std::memcpy(header.lzmaProps, file.Data() + propsAt, kLzmaPropsLength);
    return header;
}

} // namespace Brenx::Internal
