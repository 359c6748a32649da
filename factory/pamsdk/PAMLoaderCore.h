#pragma once
// Loading a PAM package from its bytes: header, signature check, LZMA body, tables. Free of <windows.h>:
// the engine feeds it a Win32 mapping and a BCrypt check; vnpam, on a build server, an mmap and the same
// check over OpenSSL.
#include "factory/pamsdk/PAMFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Brenx::Internal {

// Verifies the package's signature over its digest input (see SignedHeaderCopy).
class IPAMSignatureCheck
{
public:
    virtual ~IPAMSignatureCheck() = default;
    virtual bool Verify(const uint8_t* file, size_t size, size_t headerLength) = 0;
};

// The largest buffer one load may allocate; larger requests fail as an allocation would.
struct PAMLoadLimits
{
    uint64_t maxBuffer = UINT64_MAX;
};

constexpr size_t kPAMMaxHeaderLength = 125;

// The digest covers this copy of the header, signature bytes zeroed, then the file after the header.
void SignedHeaderCopy(const uint8_t* file, size_t headerLength, uint8_t (&copy)[kPAMMaxHeaderLength]);

// Fills out from a whole package file, or reports why not and leaves out empty. path names the file in
// messages only.
bool LoadPAMFileInternals(const uint8_t* file, size_t size, const std::wstring& path,
                          IPAMSignatureCheck& check, v2::PAMFile& out, const PAMLoadLimits& limits = {});

} // namespace Brenx::Internal
