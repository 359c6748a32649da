#pragma once
#include <windows.h>

#include <wincrypt.h>

#include <string>
#include <vector>

#include "support/TestRoots.h"
#include "trust/CryptHandles.h"
#include "trust/HeldFile.h"
#include "trust/TrustListFormat.h"

// Files of the trust fixtures (signed by the test PKI at build time), as the Wine machine sees them.
std::wstring TrustFixture(const wchar_t* name);
// An unsigned fixture of the general kit.
std::wstring PlainFixture(const wchar_t* name);

CCertContext LoadFixtureCertificate(const wchar_t* name);

using VnTest::SystemLacksTimeStampPolicy;

// A fresh folder under the temporary folder, removed with its files at the end of the scope.
class CScopedFolder
{
public:
    CScopedFolder();
    ~CScopedFolder();
    CScopedFolder(const CScopedFolder&) = delete;
    CScopedFolder& operator=(const CScopedFolder&) = delete;
    const std::wstring& Path() const { return m_path; }
    std::wstring File(const wchar_t* name) const;

private:
    std::wstring m_path;
};

void WriteBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);

// The trust-list signature of a text file can only be checked on real Windows (Wine has no subject
// package for scripts): these tests replace that one check.
bool AcceptAnyListSignature(HANDLE file, const wchar_t* path);

// The Authenticode signer check on a file held as the engine holds what it checks; false when the
// file cannot be held.
bool CheckSigner(const std::wstring& file, const VnTrust::TrustListData& list);
