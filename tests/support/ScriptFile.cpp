/*
 * Small helpers for script tests: building and writing script text, reading a file back, locating
 * build fixtures and opening a script object on a file.
 */
#include "support/ScriptFile.h"

#include "inf/InfFile.h"
#include "platform/Handles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace VnTest {

std::string WithVersionHeader(const std::string& body)
{
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\n" + body;
}

std::string WriteTextFile(const std::string& path, const std::string& text, DWORD attributes)
{
    CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
    // Failures are non-fatal expectations, so the path is returned either way.
    EXPECT_TRUE(file.Valid()) << path;
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        << path;
    return path;
}

std::string FixturePath(const std::string& relative)
{
    const char* folder = std::getenv("VN_FIXTURES");
    // VN_FIXTURES /build/fx with exe\customfn.dll gives Z:\build\fx\exe\customfn.dll after each
    // forward slash turns into a backslash; an unset variable gives Z:\exe\customfn.dll.
    std::string path = std::string("Z:") + (folder ? folder : "") + "\\" + relative;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

BOOL InitScript(CInfFile& inf, const std::string& path, DWORD installType, const char* appId, BOOL copyToTemp,
                CCleanUp* cleanup)
{
    return inf._Init(path.c_str(), installType, appId, copyToTemp, cleanup, 0, 100, FALSE, 0, nullptr,
                     nullptr);
}

std::string ReadFileBytes(const std::wstring& path)
{
    CHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    // A handle that did not open reads as nothing; reading stops at end of file, where zero bytes
    // come back, or at the first failure.
    while (file && ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

} // namespace VnTest
