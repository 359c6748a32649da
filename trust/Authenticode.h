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

// WinVerifyTrust over the file's contents and its embedded signature (cache-only URL retrieval, hash
// only, no revocation checks, no policy usage), and the signed message it read. Every byte comes
// through file; path only tells the system what kind of file it is (scripts go by their extension).
// False when the contents do not match the signature or there is none.
bool ReadIntactSignature(HANDLE file, const wchar_t* path, EmbeddedSignature& signature);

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

// The file is intact and one signer of it passes organisation, exclusion, chain at the signing time,
// root and time-stamp policy. Read through file, as ReadIntactSignature reads.
bool CheckAuthenticodeSigner(HANDLE file, const wchar_t* path, const TrustListData& list);

// The SHA-1 thumbprint of the certificate of the file's first signer, read as ReadIntactSignature
// reads. False for a file without an intact signature.
bool ReadSignerThumbprint(HANDLE file, const wchar_t* path, Thumbprint& thumbprint);

// "trusted.js" is intact and signed by exactly one signer whose certificate is the trust-list signer.
bool IsTrustListSignatureValid(HANDLE file, const wchar_t* path);

} // namespace VnTrust
