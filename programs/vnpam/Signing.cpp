/*
 * Reads P-384 keys from PEM files, signs a package in place, and exports a public key as a
 * fixed-layout blob. SignPackage hashes with SHA-384 the header copy SignedHeaderCopy makes, then
 * the rest of the package. It then turns OpenSSL's DER signature into r and s, written at
 * kPAMSignatureOffset. ReadKey supplies the key that SignPackage and PublicKeyBlob take.
 */
#include "programs/vnpam/Signing.h"

#include "factory/pamsdk/PAMFormat.h"
#include "factory/pamsdk/PAMLoaderCore.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>

namespace VnPam {
namespace {

using Brenx::Internal::kPAMSignatureLength;
using Brenx::Internal::kPAMSignatureOffset;
// 384 bits / 8 = 48 bytes: the width that r, s, x and y are each padded to.
constexpr size_t kCoordinate = 48;

bool IsP384(EVP_PKEY* key)
{
    char group[64] = {};
    size_t length = 0;
    return EVP_PKEY_get_group_name(key, group, sizeof(group), &length) == 1 &&
           (std::strcmp(group, "secp384r1") == 0 || std::strcmp(group, "P-384") == 0);
}

// Left-pads with zeros, so an r of 47 significant bytes gets one zero in front; a number needing
// more than 48 bytes makes BN_bn2binpad return -1 and this false.
bool FixedWidth(const BIGNUM* number, uint8_t* out)
{
    return BN_bn2binpad(number, out, kCoordinate) == static_cast<int>(kCoordinate);
}

} // namespace

KeyPtr ReadKey(const std::string& path, bool publicOnly, std::string& error)
{
    KeyPtr key(nullptr, EVP_PKEY_free);
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        error = "cannot open " + path;
        return key;
    }
    key.reset(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    if (!key && publicOnly) {
        // The failed private-key read consumed the stream, so the public-key read starts over from
        // the beginning.
        std::rewind(file);
        key.reset(PEM_read_PUBKEY(file, nullptr, nullptr, nullptr));
    }
    std::fclose(file);
    // A key on another curve is released too: callers get either null with error set, or a P-384
    // key.
    if (!key || !IsP384(key.get())) {
        error = path + (publicOnly ? ": not a P-384 key in PEM" : ": not a P-384 private key in PEM");
        key.reset();
    }
    return key;
}

bool SignPackage(std::vector<uint8_t>& package, EVP_PKEY* key, std::string& error)
{
    // Little-endian field at bytes 4 and 5, e.g. 0x03 0x00 gives 3; a package under 6 bytes passes
    // 0, and a zero header length rejects it.
    size_t headerLength =
        Brenx::Internal::PAMHeaderLength(package.size() >= 6 ? package[4] | (package[5] << 8) : 0);
    if (headerLength == 0 || package.size() < headerLength) {
        error = "not a package to sign";
        return false;
    }
    uint8_t header[Brenx::Internal::kPAMMaxHeaderLength];
    Brenx::Internal::SignedHeaderCopy(package.data(), headerLength, header);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<uint8_t> der(EVP_PKEY_get_size(key));
    size_t derLength = der.size();
    // Short-circuits, so the first failing step leaves signedOk false and the package bytes
    // untouched.
    bool signedOk = context && EVP_DigestSignInit(context.get(), nullptr, EVP_sha384(), nullptr, key) == 1 &&
                    EVP_DigestSignUpdate(context.get(), header, headerLength) == 1 &&
                    EVP_DigestSignUpdate(context.get(), package.data() + headerLength,
                                         package.size() - headerLength) == 1 &&
                    EVP_DigestSignFinal(context.get(), der.data(), &derLength) == 1;
    const uint8_t* next = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
        signedOk ? d2i_ECDSA_SIG(nullptr, &next, static_cast<long>(derLength)) : nullptr, ECDSA_SIG_free);
    uint8_t* raw = package.data() + kPAMSignatureOffset;
    if (!signature || !FixedWidth(ECDSA_SIG_get0_r(signature.get()), raw) ||
        !FixedWidth(ECDSA_SIG_get0_s(signature.get()), raw + kCoordinate)) {
        error = "signing failed";
        return false;
    }
    static_assert(kPAMSignatureLength == 2 * kCoordinate);
    return true;
}

std::vector<uint8_t> PublicKeyBlob(EVP_PKEY* key)
{
    uint8_t point[1 + 2 * kCoordinate] = {};
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof(point),
                                        &length) != 1 ||
        length != sizeof(point) || point[0] != 0x04)
        return {};
    // An 8-byte prefix whose byte 4 is the coordinate width, then X and Y without the 0x04 marker:
    // 8 + 96 = 104 bytes; a point of any other length or form gave an empty blob above.
    std::vector<uint8_t> blob = {0x45, 0x43, 0x53, 0x33, static_cast<uint8_t>(kCoordinate), 0, 0, 0};
    blob.insert(blob.end(), point + 1, point + sizeof(point));
    return blob;
}

} // namespace VnPam
