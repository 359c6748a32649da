// The CNG primitives of Brenx::BCryptAPI on a Linux build server, through OpenSSL: the engine's own
// signature check (digest input, key blob import, verification) runs unchanged on top of them.
#include "factory/pamsdk/BCryptAPI.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr NTSTATUS kSuccess = 0;
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS kNotFound = static_cast<NTSTATUS>(0xC0000225);
constexpr NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS kInvalidSignature = static_cast<NTSTATUS>(0xC000A000);
// SHA-384 digests and P-384 coordinates are both 48 bytes long.
constexpr ULONG kDigestLength = 48;
constexpr ULONG kCoordinateLength = 48;

// Every handle points to one of these; the close functions delete it.
struct CngObject
{
    // The virtual destructor lets Destroy delete any handle through the base, which runs the Hash
    // or Key destructor that frees the OpenSSL object.
    virtual ~CngObject() = default;
};

struct Algorithm : CngObject
{
    // Set for the SHA-384 provider and clear for the ECDSA P-384 one; ImportKeyPair, GetProperty
    // and CreateHash check it to refuse a handle of the wrong kind.
    bool isHash = false;
};

struct Hash : CngObject
{
    ~Hash() override { EVP_MD_CTX_free(context); }
    EVP_MD_CTX* context = nullptr;
};

struct Key : CngObject
{
    ~Key() override { EVP_PKEY_free(key); }
    EVP_PKEY* key = nullptr;
};

NTSTATUS Destroy(void* handle)
{
    if (!handle)
        return kInvalidParameter;
    // Any handle is deleted as a CngObject, so only handles created by these functions may be
    // passed here.
    delete static_cast<CngObject*>(handle);
    return kSuccess;
}

// An ECCPUBLICBLOB of P-384: "ECS3", key length 48, X, Y.
EVP_PKEY* PublicKeyFromBlob(const uint8_t* blob, ULONG length)
{
    // The blob must be exactly 8 + 2 × 48 = 104 bytes: the two header fields, then X and Y.
    if (!blob || length != 8 + 2 * kCoordinateLength)
        return nullptr;
    // Both header fields are little-endian; the cast on the top byte keeps the shift out of int's
    // sign bit.
    uint32_t magic = blob[0] | (blob[1] << 8) | (blob[2] << 16) | (uint32_t(blob[3]) << 24);
    uint32_t keyLength = blob[4] | (blob[5] << 8) | (blob[6] << 16) | (uint32_t(blob[7]) << 24);
    if (magic != BCRYPT_ECDSA_PUBLIC_P384_MAGIC || keyLength != kCoordinateLength)
        return nullptr;
    // The 0x04 prefix marks an uncompressed SEC1 point, 1 + 96 = 97 bytes, which is the form
    // OpenSSL expects for the public key parameter.
    uint8_t point[1 + 2 * kCoordinateLength] = {0x04};
    std::memcpy(point + 1, blob + 8, 2 * kCoordinateLength);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("secp384r1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point)),
        OSSL_PARAM_construct_end()};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    // On any failure key stays null and the context is freed by its unique_ptr.
    if (!context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        return nullptr;
    return key;
}

// CNG's r then s, 48 bytes each, as the DER form OpenSSL verifies.
std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> SignatureFromRaw(const uint8_t* raw)
{
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(ECDSA_SIG_new(), ECDSA_SIG_free);
    // BN_bin2bn reads each 48-byte half as a big-endian integer.
    BIGNUM* r = BN_bin2bn(raw, kCoordinateLength, nullptr);
    BIGNUM* s = BN_bin2bn(raw + kCoordinateLength, kCoordinateLength, nullptr);
    // ECDSA_SIG_set0 takes r and s only when it succeeds, so on every failure path they are freed
    // here; BN_free accepts null.
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        signature.reset();
    }
    return signature;
}

} // namespace

// Each close and destroy call goes through Destroy, so each handle is freed the same way whatever
// its kind.
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG)
{
    return Destroy(algorithm);
}

NTSTATUS BCryptDestroyKey(BCRYPT_KEY_HANDLE key)
{
    return Destroy(key);
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash)
{
    return Destroy(hash);
}

namespace Brenx {

// Only the SHA-384 and ECDSA P-384 identifiers open; any other gives kNotFound. The implementation
// name and flags are ignored.
NTSTATUS BCryptAPI::OpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR id, LPCWSTR, ULONG)
{
    if (!algorithm || !id)
        return kInvalidParameter;
    std::wstring_view name(id);
    if (name != BCRYPT_SHA384_ALGORITHM && name != BCRYPT_ECDSA_P384_ALGORITHM)
        return kNotFound;
    auto* opened = new Algorithm;
    opened->isHash = name == BCRYPT_SHA384_ALGORITHM;
    *algorithm = opened;
    return kSuccess;
}

// Only the ECC public blob type is accepted, on an ECDSA provider; the import key handle and flags
// are ignored.
NTSTATUS BCryptAPI::ImportKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE, LPCWSTR blobType,
                                  BCRYPT_KEY_HANDLE* key, PUCHAR input, ULONG inputLength, ULONG)
{
    auto* opened = static_cast<Algorithm*>(algorithm);
    if (!opened || opened->isHash || !key || !blobType ||
        std::wstring_view(blobType) != BCRYPT_ECCPUBLIC_BLOB)
        return kInvalidParameter;
    EVP_PKEY* imported = PublicKeyFromBlob(input, inputLength);
    if (!imported)
        return kInvalidParameter;
    auto* made = new Key;
    made->key = imported;
    *key = made;
    return kSuccess;
}

NTSTATUS BCryptAPI::GetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR output, ULONG outputLength,
                                ULONG* result, ULONG)
{
    // The object must be an algorithm handle, and only a SHA-384 one answers; key and hash handles
    // are not accepted here.
    auto* opened = static_cast<Algorithm*>(object);
    if (!opened || !opened->isHash || !property || !result)
        return kInvalidParameter;
    std::wstring_view name(property);
    // OpenSSL keeps its own hash state: the caller's object buffer only needs to exist.
    ULONG value = name == BCRYPT_OBJECT_LENGTH ? sizeof(void*)
                  : name == BCRYPT_HASH_LENGTH ? kDigestLength
                                               : 0;
    if (value == 0)
        return kNotSupported;
    *result = sizeof(value);
    if (outputLength < sizeof(value))
        return kBufferTooSmall;
    std::memcpy(output, &value, sizeof(value));
    return kSuccess;
}

// The caller's hash object buffer and secret are ignored; the OpenSSL context holds the state.
NTSTATUS BCryptAPI::CreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR, ULONG, PUCHAR,
                               ULONG, ULONG)
{
    auto* opened = static_cast<Algorithm*>(algorithm);
    if (!opened || !opened->isHash || !hash)
        return kInvalidParameter;
    auto made = std::make_unique<Hash>();
    made->context = EVP_MD_CTX_new();
    // When allocation or init fails, the unique_ptr frees the Hash and its context, and no handle
    // is written.
    if (!made->context || EVP_DigestInit_ex(made->context, EVP_sha384(), nullptr) != 1)
        return kInvalidParameter;
    *hash = made.release();
    return kSuccess;
}

NTSTATUS BCryptAPI::FinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG outputLength, ULONG)
{
    auto* opened = static_cast<Hash*>(hash);
    // Only a buffer of exactly 48 bytes is accepted. Once finished, the context cannot take
    // further HashData calls.
    if (!opened || !output || outputLength != kDigestLength)
        return kInvalidParameter;
    return EVP_DigestFinal_ex(opened->context, output, nullptr) == 1 ? kSuccess : kInvalidParameter;
}

NTSTATUS BCryptAPI::HashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG inputLength, ULONG)
{
    auto* opened = static_cast<Hash*>(hash);
    if (!opened)
        return kInvalidParameter;
    return EVP_DigestUpdate(opened->context, input, inputLength) == 1 ? kSuccess : kInvalidParameter;
}

// vnpam signs with the private key in PEM, not through the CNG interface.
NTSTATUS BCryptAPI::SignHash(BCRYPT_KEY_HANDLE, VOID*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG*, ULONG)
{
    return kNotSupported;
}

NTSTATUS BCryptAPI::VerifySignature(BCRYPT_KEY_HANDLE key, VOID*, PUCHAR hash, ULONG hashLength,
                                    PUCHAR signature, ULONG signatureLength, ULONG)
{
    // The key must come from ImportKeyPair; padding information and flags are ignored.
    auto* opened = static_cast<Key*>(key);
    if (!opened || !hash || !signature || signatureLength != 2 * kCoordinateLength)
        return kInvalidParameter;
    auto parsed = SignatureFromRaw(signature);
    if (!parsed)
        return kInvalidParameter;
    unsigned char* der = nullptr;
    // i2d_ECDSA_SIG allocates der; the owned pointer frees it on every return path below.
    int derLength = i2d_ECDSA_SIG(parsed.get(), &der);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(der,
                                                                   [](unsigned char* p) { OPENSSL_free(p); });
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(opened->key, nullptr), EVP_PKEY_CTX_free);
    if (derLength <= 0 || !context || EVP_PKEY_verify_init(context.get()) <= 0)
        return kInvalidParameter;
    // EVP_PKEY_verify takes hash as an already computed digest and does not hash it again. Any
    // result other than 1, errors included, is reported as an invalid signature.
    return EVP_PKEY_verify(context.get(), der, derLength, hash, hashLength) == 1 ? kSuccess
                                                                                 : kInvalidSignature;
}

} // namespace Brenx
