#pragma once
// The engine's own Authenticode check of a file against a trust list.
#include <windows.h>

#include <wincrypt.h>

#include <optional>

#include "trust/CryptHandles.h"
#include "trust/TrustListFormat.h"

namespace VnTrust {

struct EmbeddedSignature
{
    CCryptMsg message;
    CCertStore store;
};

// The file's embedded PKCS#7 signature in binary form.
bool QueryEmbeddedSignature(const wchar_t* path, EmbeddedSignature& signature);

// WinVerifyTrust over the file's contents and signature: cache-only URL retrieval, hash only, no
// revocation checks, no policy usage.
bool VerifyFileIntegrity(const wchar_t* path);

// The signing time of a signer's counter-signature (PKCS#9 or RFC 3161 token). 0 with or without a
// time; any other value is the error that makes the signer unusable.
DWORD ReadSigningTime(HCRYPTMSG message, DWORD signer, std::optional<FILETIME>& time);

// The chain (or, failing that, one of its lower-quality chains) ends in one of roots; an empty
// roots accepts every root.
bool IsAcceptedRoot(PCCERT_CHAIN_CONTEXT chain, const std::vector<Thumbprint>& roots);

// The Authenticode time-stamp chain policy (CERT_CHAIN_POLICY_AUTHENTICODE_TS) reports no error.
bool VerifyTimeStampPolicy(PCCERT_CHAIN_CONTEXT chain);

// The policy step of the signer check. Always VerifyTimeStampPolicy in the product; replaceable for
// systems whose CryptoAPI lacks that policy (returns the previous check).
using ChainPolicyCheck = bool (*)(PCCERT_CHAIN_CONTEXT chain);
ChainPolicyCheck SetTimeStampPolicyCheck(ChainPolicyCheck check);

// One signer of the file passes organisation, exclusion, chain at the signing time, root, time-stamp
// policy and file integrity.
bool CheckAuthenticodeSigner(const wchar_t* path, const TrustListData& list);

// "trusted.js" is signed by exactly one signer whose certificate is the trust-list signer.
bool IsTrustListSignatureValid(const wchar_t* path);

} // namespace VnTrust
