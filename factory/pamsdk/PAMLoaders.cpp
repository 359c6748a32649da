/*
 * Loads a package on Windows. It checks that the path names an existing file, maps the whole file,
 * and runs the core loader. The signature check passes the file to VerifyPAMFileSignedHash with
 * the given BCryptAPI and public key. The overloads without those arguments use a local BCryptAPI
 * and the compiled-in key.
 */
#include "factory/pamsdk/PAMLoaders.h"

#include "factory/pamsdk/MappedFile.h"
#include "factory/pamsdk/PAMLoaderCore.h"
#include "factory/pamsdk/PAMReport.h"

#include <string>

namespace Brenx {
namespace {

constexpr const char* kLoad = "Brenx::Internal::LoadPAMFileInternals";

#include "VnPamPublicKey.inc"

// It adapts BCrypt verification to the core loader's signature interface.
class CBCryptSignatureCheck : public Internal::IPAMSignatureCheck
{
public:
    CBCryptSignatureCheck(BCryptAPI& api, std::span<const uint8_t> publicKey)
        : m_api(api), m_publicKey(publicKey)
    {
    }

    bool Verify(const uint8_t* file, size_t size, size_t headerLength) override
    {
        return Internal::VerifyPAMFileSignedHash(m_api, file, size, headerLength, m_publicKey.data(),
                                                 m_publicKey.size());
    }

private:
    BCryptAPI& m_api;
    // This is a view only, so the key bytes must outlive the check, which lives only inside
    // LoadPAMFile.
    std::span<const uint8_t> m_publicKey;
};

} // namespace

std::span<const uint8_t> PAMPublicKey()
{
    // The blob comes from the included key file.
    return kPAMPublicKeyBlob;
}

bool LoadPAMFile(const wchar_t* path, PAMFile& out, BCryptAPI& api, std::span<const uint8_t> publicKey)
{
    // out is cleared first, so every failure leaves it empty.
    out.Clear();
    if (!path || !Internal::IsExistingFile(path)) {
        PAM_REPORT(Basalt::kLogError, kLoad, L"File does not exits: %ls", path ? path : L"");
        return false;
    }
    MappedFile mapped;
    if (mapped.Open(path) != 0) {
        PAM_REPORT(Basalt::kLogError, kLoad, L"Failed to create memory mapped file for: %ls", path);
        return false;
    }
    const uint8_t* bytes = mapped.Map();
    if (!bytes) {
        // An empty file gets its own message.
        bool empty = mapped.Size() == 0;
        PAM_REPORT(Basalt::kLogError, kLoad,
                   empty ? L"Failed to get buffer from memory mapped file: %ls"
                         : L"Failed to create memory mapped file for: %ls",
                   path);
        return false;
    }
    CBCryptSignatureCheck check(api, publicKey);
    // mapped stays alive until this call returns. The loaded package keeps its own copy of the
    // data area, so it outlives the mapping.
    return Internal::LoadPAMFileInternals(bytes, static_cast<size_t>(mapped.Size()), path, check, out);
}

bool LoadPAMFile(const wchar_t* path, PAMFile& out)
{
    BCryptAPI api;
    return LoadPAMFile(path, out, api, PAMPublicKey());
}

} // namespace Brenx
