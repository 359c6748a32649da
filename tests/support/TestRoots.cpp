/*
 * Prepares certificate trust for signature tests. InstallTestRoots runs a helper executable that
 * adds the fixture roots and requires exit code 0. If the time-stamp policy check on the fixture
 * root then fails with ERROR_FILE_NOT_FOUND, it makes the signer check use the plain Authenticode
 * policy instead. A static flag makes later calls return at once.
 */
#include "support/TestRoots.h"

#include "platform/Handles.h"
#include "platform/TextConvert.h"
#include "support/ScriptFile.h"
#include "trust/Authenticode.h"
#include "trust/CryptHandles.h"

#include <gtest/gtest.h>

#include <wincrypt.h>

#include <string>

namespace VnTest {
namespace {

// On Windows the real policy stays in place.
bool AuthenticodePolicy(PCCERT_CHAIN_CONTEXT chain)
{
    CERT_CHAIN_POLICY_PARA para = {};
    para.cbSize = sizeof(para);
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    // The policy call returns TRUE even when it rejects the chain and reports the rejection in
    // dwError, so both must be checked.
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &para, &status) &&
           status.dwError == 0;
}

} // namespace

bool SystemLacksTimeStampPolicy()
{
    // An unreadable fixture gives empty bytes, so no certificate is made and the answer is false.
    std::string der = ReadFileBytes(VnToWide(FixturePath("trust\\root.cer"), CP_ACP));
    CCertContext root(CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size())));
    CERT_CHAIN_PARA chainPara = {};
    chainPara.cbSize = sizeof(chainPara);
    CCertChain chain;
    if (!root ||
        !CertGetCertificateChain(nullptr, root.Get(), nullptr, nullptr, &chainPara, 0, nullptr, chain.Put()))
        return false;
    CERT_CHAIN_POLICY_PARA para = {};
    para.cbSize = sizeof(para);
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    // Only a failed call with ERROR_FILE_NOT_FOUND means the policy is missing; a policy that
    // runs, even one that rejects the chain, gives false.
    return !CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE_TS, chain.Get(), &para,
                                             &status) &&
           GetLastError() == ERROR_FILE_NOT_FOUND;
}

// A helper process adds the roots: under Wine a process does not see roots it added itself in its chains.
void InstallTestRoots()
{
    // Set only at the end, so a failed assertion leaves it false and the next call tries again.
    static bool done = false;
    if (done)
        return;
    std::string command;
    // Each part is quoted and followed by a space; the first is the program, the rest are its
    // arguments.
    for (const char* part : {"trust\\addroots.exe", "trust\\root.cer", "trust\\root2.cer"})
        command.append("\"").append(FixturePath(part)).append("\" ");
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info))
        << GetLastError();
    CHandle process(info.hProcess);
    CHandle thread(info.hThread);
    WaitForSingleObject(process.Get(), INFINITE);
    // Starts at 1 so that an unread exit code still fails the assertion.
    DWORD code = 1;
    GetExitCodeProcess(process.Get(), &code);
    ASSERT_EQ(code, 0u);
    if (SystemLacksTimeStampPolicy())
        VnTrust::SetTimeStampPolicyCheck(AuthenticodePolicy);
    done = true;
}

} // namespace VnTest
