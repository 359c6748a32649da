/*
 * Forwards each virtual CNG wrapper straight to the bcrypt.dll function of the same name, passing
 * the arguments through and returning its NTSTATUS unchanged. A derived class can therefore
 * replace any one step while the other steps still reach the real provider.
 */
#include "factory/pamsdk/BCryptAPI.h"

namespace Brenx {

NTSTATUS BCryptAPI::OpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR id, LPCWSTR implementation,
                                          ULONG flags)
{
    return BCryptOpenAlgorithmProvider(algorithm, id, implementation, flags);
}

NTSTATUS BCryptAPI::ImportKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE importKey, LPCWSTR blobType,
                                  BCRYPT_KEY_HANDLE* key, PUCHAR input, ULONG inputLength, ULONG flags)
{
    return BCryptImportKeyPair(algorithm, importKey, blobType, key, input, inputLength, flags);
}

NTSTATUS BCryptAPI::GetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR output, ULONG outputLength,
                                ULONG* result, ULONG flags)
{
    // As with BCryptGetProperty, result receives the number of bytes written, or the size needed
    // when output is null.
    return BCryptGetProperty(object, property, output, outputLength, result, flags);
}

NTSTATUS BCryptAPI::CreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR hashObject,
                               ULONG hashObjectLength, PUCHAR secret, ULONG secretLength, ULONG flags)
{
    return BCryptCreateHash(algorithm, hash, hashObject, hashObjectLength, secret, secretLength, flags);
}

NTSTATUS BCryptAPI::FinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG outputLength, ULONG flags)
{
    return BCryptFinishHash(hash, output, outputLength, flags);
}

NTSTATUS BCryptAPI::HashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG inputLength, ULONG flags)
{
    return BCryptHashData(hash, input, inputLength, flags);
}

NTSTATUS BCryptAPI::SignHash(BCRYPT_KEY_HANDLE key, VOID* padding, PUCHAR input, ULONG inputLength,
                             PUCHAR output, ULONG outputLength, ULONG* result, ULONG flags)
{
    // As with BCryptSignHash, a null output asks only for the signature length in result.
    return BCryptSignHash(key, padding, input, inputLength, output, outputLength, result, flags);
}

NTSTATUS BCryptAPI::VerifySignature(BCRYPT_KEY_HANDLE key, VOID* padding, PUCHAR hash, ULONG hashLength,
                                    PUCHAR signature, ULONG signatureLength, ULONG flags)
{
    // The NTSTATUS is zero only when the signature matches the hash under the key.
    return BCryptVerifySignature(key, padding, hash, hashLength, signature, signatureLength, flags);
}

} // namespace Brenx
