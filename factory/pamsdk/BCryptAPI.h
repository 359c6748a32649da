#pragma once
// The CNG primitives the package signature check uses, one virtual wrapper each, so that tests can
// stand in for a step. The engine's wrappers call bcrypt.dll (BCryptAPI.cpp); vnpam's call OpenSSL.
#include "factory/pamsdk/BCryptTypes.h"

#include <cstddef>
#include <cstdint>

namespace Brenx {

class BCryptAPI
{
public:
    virtual ~BCryptAPI() = default;
    virtual NTSTATUS OpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR id, LPCWSTR implementation,
                                           ULONG flags);
    virtual NTSTATUS ImportKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE importKey, LPCWSTR blobType,
                                   BCRYPT_KEY_HANDLE* key, PUCHAR input, ULONG inputLength, ULONG flags);
    virtual NTSTATUS GetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR output, ULONG outputLength,
                                 ULONG* result, ULONG flags);
    virtual NTSTATUS CreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR hashObject,
                                ULONG hashObjectLength, PUCHAR secret, ULONG secretLength, ULONG flags);
    virtual NTSTATUS FinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG outputLength, ULONG flags);
    virtual NTSTATUS HashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG inputLength, ULONG flags);
    virtual NTSTATUS SignHash(BCRYPT_KEY_HANDLE key, VOID* padding, PUCHAR input, ULONG inputLength,
                              PUCHAR output, ULONG outputLength, ULONG* result, ULONG flags);
    virtual NTSTATUS VerifySignature(BCRYPT_KEY_HANDLE key, VOID* padding, PUCHAR hash, ULONG hashLength,
                                     PUCHAR signature, ULONG signatureLength, ULONG flags);
};

namespace Internal {

// ECDSA P-384 over SHA-384 of the package's digest input, against a 104-byte ECCPUBLICBLOB.
bool VerifyPAMFileSignedHash(BCryptAPI& api, const uint8_t* file, size_t size, size_t headerLength,
                             const uint8_t* publicKeyBlob, size_t publicKeyLength);

} // namespace Internal
} // namespace Brenx
