/*
 * Loads a package from bytes in memory. It checks the magic, version and length, and verifies the
 * signature through the injected check before trusting any other field. Then it either
 * LZMA-decodes the body into a new buffer or copies the data area out of the file. The buffer is
 * adopted by a local PAMFile before the tables are parsed into it. out receives that package only
 * when every step succeeds, so it stays empty on any failure.
 */
#include "factory/pamsdk/PAMLoaderCore.h"

#include "factory/pamsdk/PAMFormat.h"
#include "factory/pamsdk/PAMLzma.h"
#include "factory/pamsdk/PAMReport.h"
#include "factory/pamsdk/PAMTables.h"

#include <cstring>
#include <new>

namespace Brenx::Internal {
namespace {

constexpr const char* kLoad = "Brenx::Internal::LoadPAMFileInternals";
constexpr const char* kVerify = "Brenx::Internal::VerifyPAMFileSignedHash";

// The limit applies to each allocation. A size of 0 allocates 1 byte, so null means only a refused
// or failed allocation.
std::unique_ptr<uint8_t[]> AllocateBuffer(uint64_t size, const PAMLoadLimits& limits)
{
    if (size > limits.maxBuffer || size > SIZE_MAX)
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size ? size : 1]);
}

bool IsLongEnough(size_t size, size_t needed, const std::wstring& path)
{
    if (size >= needed)
        return true;
    // The sizes are printed as unsigned, so values above that range are cut.
    PAM_REPORT(Basalt::kLogError, kLoad, L"PAM file is shorter than its header (%u of %u bytes): %ls",
               static_cast<unsigned>(size), static_cast<unsigned>(needed), path.c_str());
    return false;
}

// Where the tables start and where the data area lies, in the file or in the decoded body.
struct PAMLayout
{
    // This is the whole decoded body when compressed, and the file after its header when not.
    CByteRange tables;
    // It owns the bytes that area points into.
    std::unique_ptr<uint8_t[]> storage;
    uint8_t* area = nullptr;
    uint64_t areaLength = 0;
};

bool DecodeBody(const CByteRange& file, const PAMHeader& header, const std::wstring& path,
                const PAMLoadLimits& limits, PAMLayout& layout)
{
    layout.storage = AllocateBuffer(header.uncompressedLength, limits);
    // A failed allocation is reported as a memory error.
    int result = kLzmaMemoryError;
    if (layout.storage)
        result = DecodeLzma(header.lzmaProps, file.Data() + header.length, file.Size() - header.length,
                            layout.storage.get(), header.uncompressedLength);
    if (result != kLzmaOk) {
        PAM_REPORT(Basalt::kLogError, kLoad, L"Failed to uncompress file with error code: %d", result);
        return false;
    }
    // The decoded body stands for the file after its header, so the file offset minus the header
    // length is a position in the buffer. With a header of 125, dataOffset 1125 and
    // uncompressedLength 1500, areaStart is 1000 and the area is 500 bytes.
    uint64_t areaStart = uint64_t(header.dataOffset) - header.length;
    if (header.dataOffset < header.length || areaStart > header.uncompressedLength) {
        PAM_REPORT(Basalt::kLogError, kLoad, L"Data offset %u lies outside the decoded PAM file: %ls",
                   header.dataOffset, path.c_str());
        return false;
    }
    layout.tables = CByteRange(layout.storage.get(), header.uncompressedLength);
    layout.area = layout.storage.get() + areaStart;
    layout.areaLength = header.uncompressedLength - areaStart;
    return true;
}

bool CopyBody(const CByteRange& file, const PAMHeader& header, const std::wstring& path,
              const PAMLoadLimits& limits, PAMLayout& layout)
{
    // A dataOffset equal to the file size gives an empty area, which still gets a 1-byte buffer.
    if (header.dataOffset < header.length || header.dataOffset > file.Size()) {
        PAM_REPORT(Basalt::kLogError, kLoad, L"Data offset %u lies outside the PAM file: %ls",
                   header.dataOffset, path.c_str());
        return false;
    }
    layout.areaLength = file.Size() - header.dataOffset;
    layout.storage = AllocateBuffer(layout.areaLength, limits);
    if (!layout.storage)
        return false;
    // Only the data area is copied into owned storage. The tables are read from the caller's
    // bytes, so they must be parsed while those bytes stay valid.
    std::memcpy(layout.storage.get(), file.Data() + header.dataOffset, layout.areaLength);
    layout.area = layout.storage.get();
    layout.tables = CByteRange(file.Data() + header.length, file.Size() - header.length);
    return true;
}

} // namespace

// headerLength must not exceed kPAMMaxHeaderLength. No version's length does, and 125 is the
// largest.
void SignedHeaderCopy(const uint8_t* file, size_t headerLength, uint8_t (&copy)[kPAMMaxHeaderLength])
{
    std::memcpy(copy, file, headerLength);
    std::memset(copy + kPAMSignatureOffset, 0, kPAMSignatureLength);
}

bool LoadPAMFileInternals(const uint8_t* bytes, size_t size, const std::wstring& path,
                          IPAMSignatureCheck& check, v2::PAMFile& out, const PAMLoadLimits& limits)
{
    // out is cleared first, so every early return leaves it empty.
    out.Clear();
    CByteRange file(bytes, size);
    // Length is checked in stages: 4 bytes before the magic, 6 before the version, then the header
    // length before anything else is read.
    if (!IsLongEnough(size, sizeof(uint32_t), path))
        return false;
    if (file.U32(0) != kPAMMagic) {
        PAM_REPORT(Basalt::kLogError, kLoad, L"PAM file signature check failed. Actual: %08x, Expected: %08x",
                   file.U32(0), kPAMMagic);
        return false;
    }
    if (!IsLongEnough(size, kPAMMagicAndVersion, path))
        return false;
    uint16_t version = file.U16(4);
    PAM_REPORT(Basalt::kLogInformation, kLoad, L"PAM file version %u detected for file: %ls.", version,
               path.c_str());
    size_t headerLength = PAMHeaderLength(version);
    if (headerLength == 0) {
        PAM_REPORT(Basalt::kLogError, kLoad, L"Unsupported or unknown PAM file version %u for file: %ls.",
                   version, path.c_str());
        return false;
    }
    if (!IsLongEnough(size, headerLength, path))
        return false;
    // Verification comes before any header field is trusted or any body is decoded.
    if (!check.Verify(bytes, size, headerLength)) {
        PAM_REPORT(Basalt::kLogError, kVerify, L"Signature check failed. Invalid signature.");
        return false;
    }
    PAMHeader header = ReadPAMHeader(file, version);
    PAMLayout layout;
    // Bit 0 of flags selects decoding.
    bool bodyRead = header.Compressed() ? DecodeBody(file, header, path, limits, layout)
                                        : CopyBody(file, header, path, limits, layout);
    if (!bodyRead)
        return false;
    // The body is adopted before the tables are loaded, so file resources can point into it.
    v2::PAMFile package;
    package.AdoptBody(std::move(layout.storage), layout.area, layout.areaLength, version);
    if (!LoadPAMTables(layout.tables, header, limits, package))
        return false;
    out.MoveFrom(package);
    return true;
}

} // namespace Brenx::Internal
