#pragma once
// Shared by the exe, progress and shared-package suites: a script object on a script written into a
// private folder, the fixture files copied next to it, and the test PKI's roots on the machine.
#include "app/VnInstModule.h"
#include "inf/InfFile.h"
#include "inf/ops/FilePrimitives.h"
#include "log/LogSettings.h"
#include "platform/Handles.h"
#include "trust/Authenticode.h"

#include <gtest/gtest.h>

#include <wincrypt.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

class ScriptObject : public CInfFile
{
public:
    using CInfFile::_BrowseSection;
    using CInfFile::_CallCustomDLLFn;
    using CInfFile::_CreateProcessAndWait;
    using CInfFile::_ExecuteMain;
    using CInfFile::_RunExecutable;
    using CInfFile::m_progress;
    using CInfFile::m_progressCallback;
    using CInfFile::m_progressDll;
    using CInfFile::m_rebootCallback;
    using CInfFile::m_tempBase;

    DWORD Walk(const char* section, LineHandler handler, ULONG_PTR context)
    {
        return _BrowseSection(section, handler, context);
    }
    DWORD WalkMain(const char* section, DWORD installType)
    {
        return _BrowseSection(section, &ScriptObject::_ExecuteMain, installType);
    }
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool FileThere(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A fixture of the build ("exe\customfn.dll"), as this machine sees it.
inline std::string FixturePath(const std::string& relative)
{
    const char* folder = std::getenv("VN_FIXTURES");
    std::string path = std::string("Z:") + (folder ? folder : "") + "\\" + relative;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Wine has no CERT_CHAIN_POLICY_AUTHENTICODE_TS (the call fails with ERROR_FILE_NOT_FOUND); there the
// signer check runs the Authenticode policy Wine has. On Windows the real policy stays in place.
inline bool WineTimeStampPolicy(PCCERT_CHAIN_CONTEXT chain)
{
    CERT_CHAIN_POLICY_PARA para = {};
    para.cbSize = sizeof(para);
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &para, &status) &&
           status.dwError == 0;
}

inline bool SystemLacksTimeStampPolicy()
{
    std::string der = ReadText(FixturePath("trust\\root.cer"));
    PCCERT_CONTEXT root = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
    CERT_CHAIN_PARA chainPara = {};
    chainPara.cbSize = sizeof(chainPara);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool lacks = false;
    if (root && CertGetCertificateChain(nullptr, root, nullptr, nullptr, &chainPara, 0, nullptr, &chain)) {
        CERT_CHAIN_POLICY_PARA para = {};
        para.cbSize = sizeof(para);
        CERT_CHAIN_POLICY_STATUS status = {};
        status.cbSize = sizeof(status);
        lacks = !CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE_TS, chain, &para, &status) &&
                GetLastError() == ERROR_FILE_NOT_FOUND;
        CertFreeCertificateChain(chain);
    }
    if (root)
        CertFreeCertificateContext(root);
    return lacks;
}

// The test PKI's roots in the machine's root store, as on a product machine. A helper process adds
// them: under Wine a process does not see roots it added itself in its chains.
inline void InstallTestRoots()
{
    static bool done = false;
    if (done)
        return;
    std::string command;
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
    DWORD code = 1;
    GetExitCodeProcess(process.Get(), &code);
    ASSERT_EQ(code, 0u);
    if (SystemLacksTimeStampPolicy())
        VnTrust::SetTimeStampPolicyCheck(WineTimeStampPolicy);
    done = true;
}

class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VnLogSettings::SetFullLogging(true);
        VnModule().RunMode = RUNMODE_INSTALL;
        VnModule().VerifySignatures = FALSE;
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("vnexe_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        m_root = temp + name;
        DeleteDirectoryTree(m_root.c_str(), TRUE);
        ASSERT_TRUE(CreateDirectoryA(m_root.c_str(), nullptr)) << m_root;
        ASSERT_TRUE(CreateCleanUp(Path("cleanup.ini").c_str(), m_cleanup.Put()));
    }
    void TearDown() override
    {
        m_inf = CVnPtr<ScriptObject>();
        m_cleanup = CVnPtr<CCleanUp>();
        VnModule().VerifySignatures = TRUE;
        DeleteDirectoryTree(m_root.c_str(), TRUE);
    }

    std::string Path(const std::string& relative) const { return m_root + "\\" + relative; }

    // Copies a build fixture into the test's folder under the given name; returns its path.
    std::string Stage(const std::string& fixture, const std::string& name) const
    {
        std::string target = Path(name);
        EXPECT_TRUE(CopyFileA(FixturePath(fixture).c_str(), target.c_str(), FALSE)) << fixture;
        return target;
    }

    // Writes the script and opens an object on it (in place, install type as given).
    ScriptObject& Open(const std::string& text, DWORD installType = VN_INSTALL,
                       const char* appId = "{TEST-APP}")
    {
        std::string script = Path("setup.inf");
        std::ofstream(script, std::ios::binary) << "[Version]\r\nSignature=\"$Windows NT$\"\r\n" << text;
        m_inf = CVnPtr<ScriptObject>(new ScriptObject());
        m_inf->m_tempBase = Path("pf");
        EXPECT_TRUE(m_inf->_Init(script.c_str(), installType, appId, FALSE, m_cleanup.Get(), 0, 100, FALSE, 0,
                                 nullptr, nullptr));
        return *m_inf.Get();
    }

    std::string m_root;
    CVnPtr<CCleanUp> m_cleanup;
    CVnPtr<ScriptObject> m_inf;
};
