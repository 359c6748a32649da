#include "platform/Md5.h"

#include "platform/Handles.h"

// One call hashes everything: no span of this 32-bit program is longer than a ULONG counts.
static_assert(sizeof(size_t) <= sizeof(ULONG));

bool VnSystemMd5(std::span<const uint8_t> bytes, uint8_t (&digest)[16])
{
    CBCryptAlgorithm algorithm;
    CBCryptHash hash;
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(algorithm.Put(), BCRYPT_MD5_ALGORITHM, nullptr, 0)) &&
           BCRYPT_SUCCESS(BCryptCreateHash(algorithm.Get(), hash.Put(), nullptr, 0, nullptr, 0, 0)) &&
           BCRYPT_SUCCESS(BCryptHashData(hash.Get(), const_cast<PUCHAR>(bytes.data()),
                                         static_cast<ULONG>(bytes.size()), 0)) &&
           BCRYPT_SUCCESS(BCryptFinishHash(hash.Get(), digest, sizeof(digest), 0));
}
