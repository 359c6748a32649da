#pragma once
// The package SDK's entry points: load a signed PAM package, extract its files into a folder.
#include "factory/pamsdk/BCryptAPI.h"
#include "factory/pamsdk/PAMFile.h"

#include <cstdint>
#include <span>

namespace Brenx {

// The signer's public key compiled into the engine (an ECCPUBLICBLOB of P-384, 104 bytes).
std::span<const uint8_t> PAMPublicKey();

// Fills out from the package at path, verified against publicKey, or reports why not and leaves out empty.
bool LoadPAMFile(const wchar_t* path, PAMFile& out, BCryptAPI& api, std::span<const uint8_t> publicKey);
bool LoadPAMFile(const wchar_t* path, PAMFile& out);

// Writes every file resource of the package below outputFolder, in load order; stops at the first file
// that cannot be written (files already written stay). Prints its messages on the standard output.
bool ExtractPAMFile(const wchar_t* pamPath, const wchar_t* outputFolder, BCryptAPI& api,
                    std::span<const uint8_t> publicKey);
bool ExtractPAMFile(const wchar_t* pamPath, const wchar_t* outputFolder);

} // namespace Brenx
