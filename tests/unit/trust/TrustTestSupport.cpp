#include "TrustTestSupport.h"

#include "platform/Path.h"
#include "trust/Authenticode.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::wstring FixtureFolder()
{
    const char* folder = std::getenv("VN_FIXTURES");
    return folder ? L"Z:" + Widen(folder) : std::wstring();
}

// Wine 8 has no CERT_CHAIN_POLICY_AUTHENTICODE_TS (the call fails); there
// the policy step runs the Authenticode policy Wine has. On Windows the real policy stays in place.
bool WineTimeStampPolicy(PCCERT_CHAIN_CONTEXT chain)
{
    CERT_CHAIN_POLICY_PARA para = {};
    para.cbSize = sizeof(para);
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &para, &status) &&
           status.dwError == 0;
}

void UseAvailableTimeStampPolicy()
{
    if (!SystemLacksTimeStampPolicy())
        return;
    VnTrust::SetTimeStampPolicyCheck(WineTimeStampPolicy);
}

// The test PKI's roots (the accepted one and the one that is on no list) in the machine's LocalMachine
// "Root" store, as a product machine would have them. A helper process adds them: under Wine a process
// does not see roots it added itself in its chains.
class CTestRootsEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        std::wstring command = L"\"" + TrustFixture(L"addroots.exe") + L"\" \"" + TrustFixture(L"root.cer") +
                               L"\" \"" + TrustFixture(L"root2.cer") + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process))
            << GetLastError();
        CHandle processHandle(process.hProcess);
        CHandle threadHandle(process.hThread);
        WaitForSingleObject(processHandle.Get(), INFINITE);
        DWORD exitCode = 1;
        GetExitCodeProcess(processHandle.Get(), &exitCode);
        ASSERT_EQ(exitCode, 0u);
        UseAvailableTimeStampPolicy();
    }
};

const testing::Environment* const g_roots = testing::AddGlobalTestEnvironment(new CTestRootsEnvironment);

} // namespace

bool SystemLacksTimeStampPolicy()
{
    CCertContext root = LoadFixtureCertificate(L"root.cer");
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
    return !CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE_TS, chain.Get(), &para,
                                             &status) &&
           GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::wstring TrustFixture(const wchar_t* name)
{
    return FixtureFolder() + L"/trust/" + name;
}

std::wstring PlainFixture(const wchar_t* name)
{
    return FixtureFolder() + L"/" + name;
}

CCertContext LoadFixtureCertificate(const wchar_t* name)
{
    std::string der = ReadBytes(TrustFixture(name));
    return CCertContext(CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size())));
}

CScopedFolder::CScopedFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    wchar_t name[MAX_PATH] = {};
    // A unique name taken as a file, then turned into the folder.
    GetTempFileNameW(temp, L"vnt", 0, name);
    DeleteFileW(name);
    m_path = name;
    CreateDirectoryW(m_path.c_str(), nullptr);
}

CScopedFolder::~CScopedFolder()
{
    std::wstring pattern = m_path + L"\\*";
    WIN32_FIND_DATAW data;
    CFindHandle find(FindFirstFileW(pattern.c_str(), &data));
    for (bool more = find.Valid(); more; more = FindNextFileW(find.Get(), &data)) {
        std::wstring path = File(data.cFileName);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
    find.Reset();
    RemoveDirectoryW(m_path.c_str());
}

std::wstring CScopedFolder::File(const wchar_t* name) const
{
    return VnPath::Join(m_path, name);
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    CHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(file &&
                WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

std::string ReadBytes(const std::wstring& path)
{
    CHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (file && ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool AcceptAnyListSignature(const wchar_t*)
{
    return true;
}
