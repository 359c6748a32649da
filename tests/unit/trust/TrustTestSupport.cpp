/*
 * Holds the helpers the trust tests share. It builds fixture paths from the VN_FIXTURES variable
 * on the Z: drive, loads DER certificates, and provides a temporary folder that deletes its files.
 * It also writes raw bytes, tests whether a file exists, accepts every list signature, and checks
 * an Authenticode signer through a held file. A gtest global environment installs the test roots
 * before any test runs.
 */
#include "TrustTestSupport.h"

#include "platform/Path.h"
#include "support/ScriptFile.h"
#include "support/TestRoots.h"
#include "trust/Authenticode.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Copies each char into one wchar_t, which is only correct for ASCII text.
std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::wstring FixtureFolder()
{
    const char* folder = std::getenv("VN_FIXTURES");
    // A host path such as /src/fx becomes Z:/src/fx. If the variable is unset the prefix is empty,
    // and fixture paths start at "/trust/".
    return folder ? L"Z:" + Widen(folder) : std::wstring();
}

// The roots go in before any test runs, as on a product machine.
class CTestRootsEnvironment : public testing::Environment
{
public:
    void SetUp() override { VnTest::InstallTestRoots(); }
};

// Registered during static initialisation. gtest takes ownership of the environment object.
const testing::Environment* const g_roots = testing::AddGlobalTestEnvironment(new CTestRootsEnvironment);

} // namespace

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
    std::string der = VnTest::ReadFileBytes(TrustFixture(name));
    // Gives an empty context when the bytes do not parse as an X.509 certificate.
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
        // Clears read-only and other attributes so DeleteFileW can remove the file.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
    // The find handle is closed before the folder itself is removed.
    find.Reset();
    RemoveDirectoryW(m_path.c_str());
}

std::wstring CScopedFolder::File(const wchar_t* name) const
{
    return VnPath::Join(m_path, name);
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS truncates any existing file. Share mode 0 keeps others out until the handle
    // closes.
    CHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // ASSERT_TRUE fails the current test and returns from this void function.
    ASSERT_TRUE(file &&
                WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool AcceptAnyListSignature(HANDLE, const wchar_t*)
{
    // Ignores the handle and the path and accepts every list.
    return true;
}

bool CheckSigner(const std::wstring& file, const VnTrust::TrustListData& list)
{
    CHeldFile held;
    // A file that cannot be held is rejected before any signature is read.
    return held.Open(file) == ERROR_SUCCESS &&
           VnTrust::CheckAuthenticodeSigner(held.Handle(), file.c_str(), list);
}
