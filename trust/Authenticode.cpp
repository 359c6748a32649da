/*
 * Judges Authenticode signatures against a trust list. ReadIntactSignature runs WinVerifyTrust on
 * a held handle and keeps a duplicate of the signed message, plus a certificate store opened over
 * it. The checks that follow read those same bytes. CheckAuthenticodeSigner accepts the file when
 * any signer passes IsSignerAccepted. That test covers excluded serials, the organisation name,
 * the signer's own signature, a code-signing chain built at the counter-signed time, accepted
 * roots, and a time-stamp policy check that can be replaced atomically. The thumbprint and
 * trust-list checks reuse the same reading for the first signer.
 */
#include "trust/Authenticode.h"

#include "trust/BuiltinTrustList.h"
#include "trust/UtcTime.h"

#include <softpub.h>
#include <wintrust.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace VnTrust {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// Limits WinVerifyTrust to the hash and signature, with no revocation and only cached URL
// retrieval. Signer acceptance is decided later, in IsSignerAccepted.
constexpr DWORD kIntegrityProviderFlags =
    WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_HASH_ONLY_FLAG | WTD_REVOCATION_CHECK_NONE | WTD_NO_POLICY_USAGE_FLAG;
// Keeps lower-quality chains, so that IsAcceptedRoot can look for a root in them too.
constexpr DWORD kChainFlags = CERT_CHAIN_RETURN_LOWER_QUALITY_CONTEXTS | CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
const char kRfc3161TokenOid[] = "1.3.6.1.4.1.311.3.3.1";

// A CryptMsgGetParam or CryptDecodeObject result of variable size, kept aligned for its structure.
template <class T> class CVariableStruct
{
public:
    // A size below sizeof(T) is rejected, so Get never points into a short buffer. The size is
    // rounded up to whole DWORD64s for alignment: 20 bytes gives 3 elements, or 24 bytes.
    bool Resize(DWORD size)
    {
        if (size < sizeof(T))
            return false;
        m_storage.assign((size + sizeof(DWORD64) - 1) / sizeof(DWORD64), 0);
        return true;
    }
    void* Data() { return m_storage.data(); }
    T* Get() { return reinterpret_cast<T*>(m_storage.data()); }

private:
    std::vector<DWORD64> m_storage;
};

// Uses the usual two calls: the first asks for the size, the second fills the buffer.
template <class T> bool GetMessageParam(HCRYPTMSG message, DWORD param, DWORD index, CVariableStruct<T>& out)
{
    DWORD size = 0;
    if (!CryptMsgGetParam(message, param, index, nullptr, &size) || !out.Resize(size))
        return false;
    return CryptMsgGetParam(message, param, index, out.Data(), &size);
}

bool DecodeSignerInfo(const CRYPT_ATTR_BLOB& value, CVariableStruct<CMSG_SIGNER_INFO>& info)
{
    DWORD size = 0;
    if (!CryptDecodeObject(kEncoding, PKCS7_SIGNER_INFO, value.pbData, value.cbData, 0, nullptr, &size) ||
        !info.Resize(size))
        return false;
    return CryptDecodeObject(kEncoding, PKCS7_SIGNER_INFO, value.pbData, value.cbData, 0, info.Data(), &size);
}

// An RFC 3161 token is itself a signed message. Its first signer is the time-stamping signer.
bool DecodeTokenSignerInfo(const CRYPT_ATTR_BLOB& value, CVariableStruct<CMSG_SIGNER_INFO>& info)
{
    CCryptMsg token(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
    return token && CryptMsgUpdate(token.Get(), value.pbData, value.cbData, TRUE) &&
           GetMessageParam(token.Get(), CMSG_SIGNER_INFO_PARAM, 0, info);
}

const CRYPT_ATTR_BLOB* FirstNonEmptyValue(const CRYPT_ATTRIBUTE& attribute)
{
    for (DWORD i = 0; i < attribute.cValue; ++i) {
        if (attribute.rgValue[i].cbData > 0)
            return &attribute.rgValue[i];
    }
    return nullptr;
}

// 0 with found false when no counter-signature is present; an error when one does not decode.
DWORD FindCounterSigner(const CRYPT_ATTRIBUTES& attributes, CVariableStruct<CMSG_SIGNER_INFO>& info,
                        bool& found)
{
    found = false;
    for (DWORD i = 0; i < attributes.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& attribute = attributes.rgAttr[i];
        // Only the two counter-signature forms are considered. The first attribute with a
        // non-empty value decides, and any later ones are ignored.
        bool pkcs9 = std::strcmp(attribute.pszObjId, szOID_RSA_counterSign) == 0;
        bool rfc3161 = std::strcmp(attribute.pszObjId, kRfc3161TokenOid) == 0;
        const CRYPT_ATTR_BLOB* value = (pkcs9 || rfc3161) ? FirstNonEmptyValue(attribute) : nullptr;
        if (!value)
            continue;
        bool decoded = pkcs9 ? DecodeSignerInfo(*value, info) : DecodeTokenSignerInfo(*value, info);
        if (!decoded)
            return GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_INVALID_DATA);
        found = true;
        return ERROR_SUCCESS;
    }
    return ERROR_SUCCESS;
}

DWORD ToFileTime(const UtcDateTime& utc, FILETIME& time)
{
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(utc.year);
    st.wMonth = static_cast<WORD>(utc.month);
    st.wDay = static_cast<WORD>(utc.day);
    st.wHour = static_cast<WORD>(utc.hour);
    st.wMinute = static_cast<WORD>(utc.minute);
    st.wSecond = static_cast<WORD>(utc.second);
    // Clearing the error first means a failure that sets no error becomes ERROR_INVALID_PARAMETER
    // rather than an earlier code.
    SetLastError(ERROR_SUCCESS);
    if (SystemTimeToFileTime(&st, &time))
        return ERROR_SUCCESS;
    return GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
}

// Uses the first signingTime attribute whose first value is exactly kUtcTimeDerSize bytes. If
// there is none, it succeeds and leaves time empty. If that value does not decode, it fails.
DWORD SigningTimeOf(const CMSG_SIGNER_INFO& counterSigner, std::optional<FILETIME>& time)
{
    for (DWORD i = 0; i < counterSigner.AuthAttrs.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& attribute = counterSigner.AuthAttrs.rgAttr[i];
        if (std::strcmp(attribute.pszObjId, szOID_RSA_signingTime) != 0 || attribute.cValue == 0 ||
            attribute.rgValue[0].cbData != kUtcTimeDerSize)
            continue;
        UtcDateTime utc;
        if (!DecodeUtcTime(attribute.rgValue[0].pbData, attribute.rgValue[0].cbData, utc))
            return ERROR_INVALID_PARAMETER;
        FILETIME ft = {};
        DWORD error = ToFileTime(utc, ft);
        if (error == ERROR_SUCCESS)
            time = ft;
        return error;
    }
    return ERROR_SUCCESS;
}

bool GetSha1Thumbprint(PCCERT_CONTEXT cert, Thumbprint& thumbprint)
{
    DWORD size = static_cast<DWORD>(thumbprint.size());
    // Fails unless the property fills the whole thumbprint.
    return CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, thumbprint.data(), &size) &&
           size == thumbprint.size();
}

// Unreadable is kept apart from NoMatch, so that a thumbprint that cannot be read ends the search
// instead of falling through to other chains.
enum class RootMatch
{
    Match,
    NoMatch,
    Unreadable,
};

RootMatch MatchRoots(PCCERT_CHAIN_CONTEXT chain, const std::vector<Thumbprint>& roots)
{
    for (DWORD i = 0; i < chain->cChain; ++i) {
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[i];
        if (!simple || simple->cElement == 0)
            continue;
        Thumbprint thumbprint{};
        // The last element of each simple chain is its top certificate, the one compared against
        // the roots.
        if (!GetSha1Thumbprint(simple->rgpElement[simple->cElement - 1]->pCertContext, thumbprint))
            return RootMatch::Unreadable;
        for (const Thumbprint& root : roots) {
            if (root == thumbprint)
                return RootMatch::Match;
        }
    }
    return RootMatch::NoMatch;
}

bool IsAcceptedOrganisation(PCCERT_CONTEXT cert,
                            const std::optional<std::vector<std::wstring>>& organisations)
{
    DWORD length = CertGetNameStringW(cert, CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    // The length counts the terminator, so 1 or less means the certificate has no display name.
    if (length <= 1)
        return false;
    std::wstring name(length, L'\0');
    CertGetNameStringW(cert, CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, nullptr, name.data(), length);
    name.resize(wcslen(name.c_str()));
    if (name.empty())
        return false;
    // With no organisation list, any signer with a non-empty name passes.
    if (!organisations)
        return true;
    for (const std::wstring& accepted : *organisations) {
        if (_wcsicmp(name.c_str(), accepted.c_str()) == 0)
            return true;
    }
    return false;
}

bool IsExcludedSerial(const CRYPT_INTEGER_BLOB& serial,
                      const std::optional<std::vector<std::wstring>>& excluded)
{
    // With no exclusion list, no serial is excluded. Otherwise the formatted serial is compared
    // with each entry, ignoring case.
    if (!excluded)
        return false;
    std::wstring text = FormatSerialNumber(serial.pbData, serial.cbData);
    for (const std::wstring& value : *excluded) {
        if (EqualsIgnoringCase(text, value))
            return true;
    }
    return false;
}

// WinVerifyTrust checks the primary signer's signature only: any other signer's own signature is
// checked here, or a signer block copied from another file could vouch for this one.
bool IsSignatureOfSigner(HCRYPTMSG message, DWORD signer, PCCERT_CONTEXT cert)
{
    CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA para = {};
    para.cbSize = sizeof(para);
    para.dwSignerIndex = signer;
    // Verifies the signer's signature with the public key of the given certificate.
    para.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
    para.pvSigner = const_cast<CERT_CONTEXT*>(cert);
    return CryptMsgControl(message, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &para);
}

CCertChain BuildCodeSigningChain(PCCERT_CONTEXT cert, HCERTSTORE store, const std::optional<FILETIME>& time)
{
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof(para);
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    // With no signing time, a null time pointer makes the chain judged at the current time.
    FILETIME at = time.value_or(FILETIME{});
    CCertChain chain;
    if (!CertGetCertificateChain(nullptr, cert, time ? &at : nullptr, store, &para, kChainFlags, nullptr,
                                 chain.Put()))
        return CCertChain();
    return chain;
}

// Atomic, so that SetTimeStampPolicyCheck can swap it while other threads are checking.
std::atomic<ChainPolicyCheck> g_timeStampPolicyCheck{VerifyTimeStampPolicy};

CCertContext FindCertificate(HCERTSTORE store, CERT_INFO* info)
{
    // CERT_FIND_SUBJECT_CERT matches the issuer and serial number taken from the signer's
    // CERT_INFO.
    return CCertContext(
        CertFindCertificateInStore(store, kEncoding, 0, CERT_FIND_SUBJECT_CERT, info, nullptr));
}

bool IsSignerAccepted(const EmbeddedSignature& signature, DWORD signer, const TrustListData& list)
{
    CVariableStruct<CERT_INFO> info;
    if (!GetMessageParam(signature.message.Get(), CMSG_SIGNER_CERT_INFO_PARAM, signer, info) ||
        IsExcludedSerial(info.Get()->SerialNumber, list.excludedSerials))
        return false;
    CCertContext cert = FindCertificate(signature.store.Get(), info.Get());
    if (!cert || !IsAcceptedOrganisation(cert.Get(), list.organisations) ||
        !IsSignatureOfSigner(signature.message.Get(), signer, cert.Get()))
        return false;
    std::optional<FILETIME> signingTime;
    // A counter-signature that is present but unreadable rejects the signer. A missing one leaves
    // signingTime empty.
    if (ReadSigningTime(signature.message.Get(), signer, signingTime) != ERROR_SUCCESS)
        return false;
    CCertChain chain = BuildCodeSigningChain(cert.Get(), signature.store.Get(), signingTime);
    // The chain must have no error status at all before the roots and the time-stamp policy are
    // checked.
    return chain && chain.Get()->TrustStatus.dwErrorStatus == 0 && IsAcceptedRoot(chain.Get(), list.roots) &&
           g_timeStampPolicyCheck.load()(chain.Get());
}

DWORD SignerCount(HCRYPTMSG message)
{
    DWORD count = 0;
    DWORD size = sizeof(count);
    // A failed query gives 0, so the caller's signer loop does not run.
    return CryptMsgGetParam(message, CMSG_SIGNER_COUNT_PARAM, 0, &count, &size) ? count : 0;
}

bool FirstSignerThumbprint(const EmbeddedSignature& signature, Thumbprint& thumbprint)
{
    CVariableStruct<CERT_INFO> info;
    if (!GetMessageParam(signature.message.Get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, info))
        return false;
    CCertContext cert = FindCertificate(signature.store.Get(), info.Get());
    return cert && GetSha1Thumbprint(cert.Get(), thumbprint);
}

} // namespace

bool ReadIntactSignature(HANDLE file, const wchar_t* path, EmbeddedSignature& signature)
{
    // A null or invalid handle, or a null or empty path, fails before WinVerifyTrust is called.
    if (!file || file == INVALID_HANDLE_VALUE || !path || !*path)
        return false;
    WINTRUST_FILE_INFO info = {};
    info.cbStruct = sizeof(info);
    info.pcwszFilePath = path;
    info.hFile = file;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    // The state keeps the message the check read: the signers are judged on those very bytes.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = kIntegrityProviderFlags;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
    // The message is kept only when the trust check returned 0.
    if (WinVerifyTrust(noWindow, &action, &data) == 0) {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        if (provider && provider->hMsg) {
            // Duplicated so that it outlives the state released by the close call below.
            signature.message.Reset(CryptMsgDuplicate(provider->hMsg));
            signature.store.Reset(
                CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, signature.message.Get()));
        }
    }
    // The close call runs on every path, releasing the provider state whether or not the check
    // succeeded.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(noWindow, &action, &data);
    return signature.message && signature.store;
}

DWORD ReadSigningTime(HCRYPTMSG message, DWORD signer, std::optional<FILETIME>& time)
{
    time.reset();
    CVariableStruct<CRYPT_ATTRIBUTES> attributes;
    // CRYPT_E_ATTRIBUTES_MISSING means the signer has no unsigned attributes. That counts as
    // success with no time.
    if (!GetMessageParam(message, CMSG_SIGNER_UNAUTH_ATTR_PARAM, signer, attributes)) {
        DWORD error = GetLastError();
        return error == static_cast<DWORD>(CRYPT_E_ATTRIBUTES_MISSING) ? ERROR_SUCCESS : error;
    }
    CVariableStruct<CMSG_SIGNER_INFO> counterSigner;
    bool found = false;
    DWORD error = FindCounterSigner(*attributes.Get(), counterSigner, found);
    if (error != ERROR_SUCCESS || !found)
        return error;
    return SigningTimeOf(*counterSigner.Get(), time);
}

bool VerifyTimeStampPolicy(PCCERT_CHAIN_CONTEXT chain)
{
    CERT_CHAIN_POLICY_PARA para = {};
    para.cbSize = sizeof(para);
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    // Passes only when the call succeeds and the policy status has no error.
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE_TS, chain, &para, &status) &&
           status.dwError == 0;
}

ChainPolicyCheck SetTimeStampPolicyCheck(ChainPolicyCheck check)
{
    // A null check restores VerifyTimeStampPolicy. The previous check is returned so that a caller
    // can restore it.
    return g_timeStampPolicyCheck.exchange(check ? check : VerifyTimeStampPolicy);
}

bool IsAcceptedRoot(PCCERT_CHAIN_CONTEXT chain, const std::vector<Thumbprint>& roots)
{
    // An empty root list accepts any root.
    if (roots.empty())
        return true;
    RootMatch match = MatchRoots(chain, roots);
    if (match != RootMatch::NoMatch)
        return match == RootMatch::Match;
    // The main chain decides first. Lower-quality chains are tried only when it has no match, and
    // the first decisive one wins.
    for (DWORD i = 0; i < chain->cLowerQualityChainContext; ++i) {
        match = MatchRoots(chain->rgpLowerQualityChainContext[i], roots);
        if (match != RootMatch::NoMatch)
            return match == RootMatch::Match;
    }
    return false;
}

bool CheckAuthenticodeSigner(HANDLE file, const wchar_t* path, const TrustListData& list)
{
    EmbeddedSignature signature;
    if (!ReadIntactSignature(file, path, signature))
        return false;
    DWORD count = SignerCount(signature.message.Get());
    // Any one signer passing is enough. Signers are tried in index order.
    for (DWORD signer = 0; signer < count; ++signer) {
        if (IsSignerAccepted(signature, signer, list))
            return true;
    }
    return false;
}

bool ReadSignerThumbprint(HANDLE file, const wchar_t* path, Thumbprint& thumbprint)
{
    EmbeddedSignature signature;
    return ReadIntactSignature(file, path, signature) && FirstSignerThumbprint(signature, thumbprint);
}

bool IsTrustListSignatureValid(HANDLE file, const wchar_t* path)
{
    EmbeddedSignature signature;
    Thumbprint thumbprint{};
    // Requires exactly one signer, and that signer's thumbprint must equal
    // TrustListSignerThumbprint.
    return ReadIntactSignature(file, path, signature) && SignerCount(signature.message.Get()) == 1 &&
           FirstSignerThumbprint(signature, thumbprint) && thumbprint == TrustListSignerThumbprint();
}

} // namespace VnTrust
