#pragma once
// The package signer's side: ECDSA P-384 over SHA-384 of the package's digest input, with a private key
// in PEM, through OpenSSL.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VnPam {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A P-384 key from a PEM file: the private key, or (publicOnly) a public key or the public half of a
// private one. Null, and why, otherwise.
KeyPtr ReadKey(const std::string& path, bool publicOnly, std::string& error);

// Writes the signature (r then s, 48 bytes each) into the package's signature bytes.
bool SignPackage(std::vector<uint8_t>& package, EVP_PKEY* key, std::string& error);

// The key as the ECCPUBLICBLOB the engine compiles in (104 bytes).
std::vector<uint8_t> PublicKeyBlob(EVP_PKEY* key);

} // namespace VnPam
