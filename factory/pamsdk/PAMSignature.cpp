/*
 * Checks a PAM package's ECDSA P-384 signature through the BCryptAPI table. DigestPackage hashes
 * the header copy and then the body with SHA-384. VerifyPAMFileSignedHash imports the public key
 * and checks the signature stored in the file against that digest. Any failing CNG call makes the
 * result false.
 */
#include "factory/pamsdk/BCryptAPI.h"

#include "factory/pamsdk/PAMFormat.h"
#include "factory/pamsdk/PAMLoaderCore.h"

#include <algorithm>
#include <vector>

namespace Brenx {
namespace Internal {
namespace {

bool Succeeded(NTSTATUS status)
{
    // Success and informational NTSTATUS codes have the top bit clear; warning and error codes are
    // negative.
    return status >= 0;
}

ULONG PropertyValue(BCryptAPI& api, BCRYPT_HANDLE object, LPCWSTR property)
{
    ULONG value = 0;
    ULONG written = 0;
    if (!Succeeded(
            api.GetProperty(object, property, reinterpret_cast<PUCHAR>(&value), sizeof(value), &written, 0)))
        return 0;
    // A failed query, or one that writes other than four bytes, reads as 0, which callers treat as
    // failure.
    return written == sizeof(value) ? value : 0;
}

// CNG takes ULONG lengths: a large body goes in in slices.
bool HashBytes(BCryptAPI& api, BCRYPT_HASH_HANDLE hash, const uint8_t* data, size_t size)
{
    // Slices of 1 GiB keep each length within a ULONG; a 3 GiB body goes in as three calls.
    constexpr size_t kSlice = 1u << 30;
    while (size != 0) {
        ULONG slice = static_cast<ULONG>(std::min(size, kSlice));
        if (!Succeeded(api.HashData(hash, const_cast<PUCHAR>(data), slice, 0)))
            return false;
        data += slice;
        size -= slice;
    }
    return true;
}

bool DigestPackage(BCryptAPI& api, const uint8_t* file, size_t size, size_t headerLength,
                   std::vector<uint8_t>& digest)
{
    CBCryptAlgorithm algorithm;
    if (!Succeeded(api.OpenAlgorithmProvider(algorithm.Put(), BCRYPT_SHA384_ALGORITHM, nullptr, 0)))
        return false;
    ULONG objectLength = PropertyValue(api, algorithm.Get(), BCRYPT_OBJECT_LENGTH);
    ULONG digestLength = PropertyValue(api, algorithm.Get(), BCRYPT_HASH_LENGTH);
    if (objectLength == 0 || digestLength == 0)
        return false;
    // The provider needs caller-owned memory of BCRYPT_OBJECT_LENGTH bytes for the hash. object is
    // declared before hash, so it is destroyed after it.
    std::vector<uint8_t> object(objectLength);
    CBCryptHash hash;
    if (!Succeeded(api.CreateHash(algorithm.Get(), hash.Put(), object.data(), objectLength, nullptr, 0, 0)))
        return false;
    // The header is hashed as SignedHeaderCopy writes it, not as stored. headerLength is expected
    // to be at most kPAMMaxHeaderLength, the size of this buffer, and no more than size.
    uint8_t header[kPAMMaxHeaderLength];
    SignedHeaderCopy(file, headerLength, header);
    digest.resize(digestLength);
    return HashBytes(api, hash.Get(), header, headerLength) &&
           HashBytes(api, hash.Get(), file + headerLength, size - headerLength) &&
           Succeeded(api.FinishHash(hash.Get(), digest.data(), digestLength, 0));
}

} // namespace

bool VerifyPAMFileSignedHash(BCryptAPI& api, const uint8_t* file, size_t size, size_t headerLength,
                             const uint8_t* publicKeyBlob, size_t publicKeyLength)
{
    std::vector<uint8_t> digest;
    if (!DigestPackage(api, file, size, headerLength, digest))
        return false;
    CBCryptAlgorithm algorithm;
    if (!Succeeded(api.OpenAlgorithmProvider(algorithm.Put(), BCRYPT_ECDSA_P384_ALGORITHM, nullptr, 0)))
        return false;
    // ImportKeyPair takes a non-const buffer, so the key is copied into a vector rather than cast.
    std::vector<uint8_t> blob(publicKeyBlob, publicKeyBlob + publicKeyLength);
    CBCryptKey key;
    if (!Succeeded(api.ImportKeyPair(algorithm.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Put(), blob.data(),
                                     static_cast<ULONG>(blob.size()), 0)))
        return false;
    uint8_t signature[kPAMSignatureLength];
    // The signature sits at a fixed offset, so size must cover kPAMSignatureOffset plus
    // kPAMSignatureLength.
    std::copy_n(file + kPAMSignatureOffset, kPAMSignatureLength, signature);
    return Succeeded(api.VerifySignature(key.Get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                         signature, kPAMSignatureLength, 0));
}

} // namespace Internal
} // namespace Brenx
