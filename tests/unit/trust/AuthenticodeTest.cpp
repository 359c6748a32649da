/*
 * Tests the Authenticode signer check and the helpers it rests on, using signed fixture files. It
 * covers which files the built-in trust list accepts and how organisation, excluded-serial and
 * root lists narrow that. It also covers how the signing time is read from either
 * counter-signature kind, and how the time-stamp policy and root lookup take part. ReadSignature
 * opens a fixture and reads its embedded signature, which SignatureOf passes to the time and chain
 * tests. Tests needing features only real Windows offers skip themselves elsewhere.
 */
#include "TrustTestSupport.h"

#include "trust/Authenticode.h"
#include "trust/BuiltinTrustList.h"

#include <gtest/gtest.h>

namespace {

using VnTrust::BuiltinTrustList;
using VnTrust::Thumbprint;
using VnTrust::TrustListData;

bool ReadSignature(const wchar_t* file, VnTrust::EmbeddedSignature& signature)
{
    CHeldFile held;
    // The file is held open while ReadIntactSignature reads through its handle; if it cannot be
    // opened, the result is false and nothing is read.
    return held.Open(TrustFixture(file)) == ERROR_SUCCESS &&
           VnTrust::ReadIntactSignature(held.Handle(), TrustFixture(file).c_str(), signature);
}

VnTrust::EmbeddedSignature SignatureOf(const wchar_t* file)
{
    VnTrust::EmbeddedSignature signature;
    // EXPECT, not ASSERT, so a failed read still returns an empty signature and the caller's own
    // checks report as well.
    EXPECT_TRUE(ReadSignature(file, signature));
    return signature;
}

struct SignedCase
{
    const wchar_t* file;
    bool accepted;
    const char* why;
};

TEST(AuthenticodeSigner, BuiltinListAcceptsOnlyWellSignedFilesOfAcceptedOrganisations)
{
    // Accepted files differ in how they are stamped or packaged. Each refused file breaks one
    // rule: integrity, organisation, expiry, root, the stamp lying outside the certificate's
    // validity, or existence.
    const SignedCase cases[] = {
        {L"varnex.dll", true, "RFC 3161 token"},
        {L"varnex_pkcs9.dll", true, "PKCS#9 counter-signature"},
        {L"varnex_notime.dll", true, "no time stamp: chain at the current time"},
        {L"varnex.exe", true, "executable"},
        {L"varnex.cab", true, "cabinet"},
        {L"tampered.dll", false, "code changed after signing"},
        {L"other.dll", false, "organisation not accepted"},
        {L"expired.dll", false, "certificate expired at the signing time"},
        {L"root2.dll", false, "root trusted by the machine but not on the list"},
        {L"stamped1999.dll", false, "time-stamped before the certificate was issued"},
        {L"stamped2049.dll", false, "time-stamped after the certificate expired"},
        {L"missing.dll", false, "no file"},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CheckSigner(TrustFixture(c.file), BuiltinTrustList()), c.accepted);
    }
    // An unsigned fixture and a null handle are both refused.
    EXPECT_FALSE(CheckSigner(PlainFixture(L"sample10.dll"), BuiltinTrustList()));
    EXPECT_FALSE(VnTrust::CheckAuthenticodeSigner(nullptr, L"x.dll", BuiltinTrustList()));
}

// Signer 0 is of another organisation, signer 1 a Varnex one.
TEST(AuthenticodeSigner, AnySignerThatPassesEveryStepAccepts)
{
    VnTrust::EmbeddedSignature probe;
    // If the two-signer signature cannot even be read, the system lacks support for it and the
    // test is skipped rather than failed.
    if (!ReadSignature(L"twosigners.dll", probe))
        GTEST_SKIP() << "Wine 8 cannot verify a signature with two signers (ERROR_INVALID_PARAMETER); only "
                        "Windows shows this";
    EXPECT_TRUE(CheckSigner(TrustFixture(L"twosigners.dll"), BuiltinTrustList()));
    // WinVerifyTrust checks the first signer only: a second signer whose own signature is broken
    // (a signer block copied from another file) must not vouch for the file.
    EXPECT_FALSE(CheckSigner(TrustFixture(L"forgedsigners.dll"), BuiltinTrustList()));
}

TEST(AuthenticodeSigner, ListWithoutOrganisationsOrRootsAcceptsAnySoundSignature)
{
    TrustListData open;
    // Only the version is set; organisations and roots are left unset.
    open.version = 8;
    EXPECT_TRUE(CheckSigner(TrustFixture(L"other.dll"), open));
    EXPECT_TRUE(CheckSigner(TrustFixture(L"root2.dll"), open));
    // Neither list changes what the chain, the time and the file's integrity decide.
    EXPECT_FALSE(CheckSigner(TrustFixture(L"expired.dll"), open));
    EXPECT_FALSE(CheckSigner(TrustFixture(L"tampered.dll"), open));
}

TEST(AuthenticodeSigner, OrganisationsMatchWithoutRegardToCase)
{
    TrustListData list;
    list.organisations = std::vector<std::wstring>{L"OTHER ORG LTD"};
    EXPECT_TRUE(CheckSigner(TrustFixture(L"other.dll"), list));
    EXPECT_FALSE(CheckSigner(TrustFixture(L"varnex.dll"), list));
    // organisations is optional: left unset it accepts any organisation, but set and empty it
    // accepts none.
    list.organisations->clear();
    EXPECT_FALSE(CheckSigner(TrustFixture(L"other.dll"), list)) << "an empty list accepts none";
}

TEST(AuthenticodeSigner, ExcludedSerialRejectsTheSigner)
{
    CCertContext cert = LoadFixtureCertificate(L"cs_varnex.cer");
    ASSERT_TRUE(cert);
    const CRYPT_INTEGER_BLOB& serial = cert.Get()->pCertInfo->SerialNumber;
    // The serial is formatted and then lower-cased, so the excluded list must match regardless of
    // case.
    std::wstring text = VnTrust::FormatSerialNumber(serial.pbData, serial.cbData);
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));

    TrustListData list = BuiltinTrustList();
    // The unrelated 00 entry does not stop the serial from matching. Appending 00 to the serial
    // shows that a longer string does not match by prefix.
    list.excludedSerials = std::vector<std::wstring>{L"00", text};
    EXPECT_FALSE(CheckSigner(TrustFixture(L"varnex.dll"), list));
    list.excludedSerials = std::vector<std::wstring>{text + L"00"};
    EXPECT_TRUE(CheckSigner(TrustFixture(L"varnex.dll"), list));
}

ULONGLONG Ticks(const FILETIME& ft)
{
    // Joins the two 32-bit halves into one count of 100-nanosecond intervals, so times compare as
    // plain numbers.
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(SigningTime, ReadsBothCounterSignatureKindsOnBothSidesOfThePivot)
{
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    // One week in 100-ns units: 7 × 24 × 3600 seconds × 10,000,000.
    const ULONGLONG week = 7ULL * 24 * 3600 * 10000000;
    for (const wchar_t* file : {L"varnex.dll", L"varnex_pkcs9.dll"}) {
        SCOPED_TRACE(testing::Message() << file);
        VnTrust::EmbeddedSignature signature = SignatureOf(file);
        std::optional<FILETIME> time;
        ASSERT_EQ(VnTrust::ReadSigningTime(signature.message.Get(), 0, time), 0u);
        ASSERT_TRUE(time);
        // Signed by the build shortly before the tests run.
        EXPECT_LT(Ticks(*time), Ticks(now) + week);
        EXPECT_GT(Ticks(*time), Ticks(now) - 4 * week);
    }
    // Stamped by the test authority at fixed times: UTCTime "991231235959Z" and "491231235959Z".
    const std::pair<const wchar_t*, WORD> pivot[] = {{L"stamped1999.dll", 1999}, {L"stamped2049.dll", 2049}};
    // Two-digit UTCTime years below 50 belong to the 2000s and the rest to the 1900s, so 99 must
    // read as 1999 and 49 as 2049, exact to the second.
    for (const auto& [file, year] : pivot) {
        VnTrust::EmbeddedSignature signature = SignatureOf(file);
        std::optional<FILETIME> time;
        ASSERT_EQ(VnTrust::ReadSigningTime(signature.message.Get(), 0, time), 0u);
        ASSERT_TRUE(time);
        SYSTEMTIME st = {};
        ASSERT_TRUE(FileTimeToSystemTime(&*time, &st));
        EXPECT_EQ(st.wYear, year);
        EXPECT_EQ(st.wMonth, 12);
        EXPECT_EQ(st.wDay, 31);
        EXPECT_EQ(st.wHour, 23);
        EXPECT_EQ(st.wMinute, 59);
        EXPECT_EQ(st.wSecond, 59);
        EXPECT_EQ(st.wMilliseconds, 0);
    }
    VnTrust::EmbeddedSignature plain = SignatureOf(L"varnex_notime.dll");
    std::optional<FILETIME> time;
    // A file without a time stamp still reads without error; its time just stays empty.
    EXPECT_EQ(VnTrust::ReadSigningTime(plain.message.Get(), 0, time), 0u);
    EXPECT_FALSE(time);
}

// A time-stamp policy check that refuses every chain.
bool RefusePolicy(PCCERT_CHAIN_CONTEXT)
{
    return false;
}

TEST(AuthenticodeSigner, TimeStampPolicyTakesPartInTheDecision)
{
    // The previous check is put back afterwards, and the second call shows that the refusal alone
    // caused the first failure.
    VnTrust::ChainPolicyCheck previous = VnTrust::SetTimeStampPolicyCheck(RefusePolicy);
    EXPECT_FALSE(CheckSigner(TrustFixture(L"varnex.dll"), BuiltinTrustList()));
    VnTrust::SetTimeStampPolicyCheck(previous);
    EXPECT_TRUE(CheckSigner(TrustFixture(L"varnex.dll"), BuiltinTrustList()));
}

TEST(AuthenticodeSigner, RealTimeStampPolicyAcceptsASoundChain)
{
    if (SystemLacksTimeStampPolicy())
        GTEST_SKIP() << "CERT_CHAIN_POLICY_AUTHENTICODE_TS exists only on real Windows";
    VnTrust::EmbeddedSignature signature = SignatureOf(L"varnex.dll");
    // The first certificate enumerated from the signature's store starts the chain, which is built
    // with that store as extra certificates.
    CCertContext cert(CertEnumCertificatesInStore(signature.store.Get(), nullptr));
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof(para);
    CCertChain chain;
    ASSERT_TRUE(CertGetCertificateChain(nullptr, cert.Get(), nullptr, signature.store.Get(), &para, 0,
                                        nullptr, chain.Put()));
    EXPECT_TRUE(VnTrust::VerifyTimeStampPolicy(chain.Get()));
}

// Chain contexts as CertGetCertificateChain hands them out, with the roots the test picks: only a
// real chain engine can be asked for lower-quality chains, and Wine's returns none.
struct FakeChain
{
    // Every pointer points back into this same object, so a FakeChain must stay where it was
    // built. It holds one simple chain of one element, the given root.
    explicit FakeChain(PCCERT_CONTEXT root)
    {
        element.pCertContext = root;
        elementPointer = &element;
        simple.cbSize = sizeof(simple);
        simple.cElement = 1;
        simple.rgpElement = &elementPointer;
        simplePointer = &simple;
        context.cbSize = sizeof(context);
        context.cChain = 1;
        context.rgpChain = &simplePointer;
    }
    CERT_CHAIN_ELEMENT element = {};
    PCERT_CHAIN_ELEMENT elementPointer = nullptr;
    CERT_SIMPLE_CHAIN simple = {};
    PCERT_SIMPLE_CHAIN simplePointer = nullptr;
    CERT_CHAIN_CONTEXT context = {};
};

Thumbprint ThumbprintOf(PCCERT_CONTEXT cert)
{
    Thumbprint thumbprint{};
    // The size goes in as the array's byte count and comes back as the bytes written.
    DWORD size = static_cast<DWORD>(thumbprint.size());
    EXPECT_TRUE(CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, thumbprint.data(), &size));
    return thumbprint;
}

TEST(RootThumbprint, AcceptsARootFoundOnlyInALowerQualityChain)
{
    CCertContext root = LoadFixtureCertificate(L"root.cer");
    CCertContext root2 = LoadFixtureCertificate(L"root2.cer");
    ASSERT_TRUE(root && root2);
    FakeChain main(root2.Get());
    FakeChain lower(root.Get());
    PCCERT_CHAIN_CONTEXT lowerPointer = &lower.context;
    main.context.cLowerQualityChainContext = 1;
    main.context.rgpLowerQualityChainContext = &lowerPointer;
    // The all-zero entry matches none of these roots; only the second entry matters.
    std::vector<Thumbprint> accepted = {Thumbprint{}, ThumbprintOf(root.Get())};

    // main ends at root2, but its lower-quality chain ends at the listed root, so main is
    // accepted. With the lower chain count set to 0 it no longer is.
    EXPECT_TRUE(VnTrust::IsAcceptedRoot(&main.context, accepted));
    EXPECT_TRUE(VnTrust::IsAcceptedRoot(&lower.context, accepted));
    FakeChain other(root2.Get());
    EXPECT_FALSE(VnTrust::IsAcceptedRoot(&other.context, accepted));
    // An empty list accepts any root.
    EXPECT_TRUE(VnTrust::IsAcceptedRoot(&other.context, {})) << "no list accepts every root";
    main.context.cLowerQualityChainContext = 0;
    EXPECT_FALSE(VnTrust::IsAcceptedRoot(&main.context, accepted));
}

TEST(RootThumbprint, BuiltinAnchorsNameTheTestRoot)
{
    CCertContext root = LoadFixtureCertificate(L"root.cer");
    ASSERT_TRUE(root);
    const auto& roots = BuiltinTrustList().roots;
    ASSERT_EQ(roots.size(), 6u);
    EXPECT_EQ(roots[0], ThumbprintOf(root.Get()));
}

} // namespace
