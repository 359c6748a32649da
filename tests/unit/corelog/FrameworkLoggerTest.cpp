/*
 * Drives the process-wide framework logger from start to finish. It removes the logging registry
 * key and the target log folder, creates the logger and registers a CBasaltLogHandler with Basalt.
 * It then logs one error and one warning and reads the resulting UTF-16 log file back. Without any
 * configuration, the host and group fall back to _no_host and _no_group, and ETW stays off.
 */
#include "log/framework/FrameworkLogger.h"
#include "platform/FilePrimitives.h"
#include "platform/RuntimeFunctions.h"
#include "platform/ShellFolders.h"
#include "platform/TextConvert.h"
#include "support/ScriptFile.h"

#include <gtest/gtest.h>

#include <knownfolders.h>

namespace {

// The logger object is made once per process: this is the one test that makes it.
TEST(CoreLogFramework, CoreLibraryReportsReachTheFilesOfTheUnnamedLogger)
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnex\\Logging");
    std::wstring programData;
    ASSERT_TRUE(GetKnownFolderPath(FOLDERID_ProgramData, 0, programData));
    const std::wstring folder = programData + L"\\Varnex\\VNLOGS\\_no_host\\_no_group";
    DeleteDirectoryTree(VnFromWide(folder, CP_ACP).c_str(), TRUE);

    ETWLogging::CBasaltLogHandler handler;
    // The host still comes out as _no_host even though names are passed to Instance.
    EXPECT_EQ(ETWLogging::CFrameworkLogger::Instance(L"ignored", L"ignored").Host(), L"_no_host");
    EXPECT_FALSE(ETWLogging::CFrameworkLogger::Instance().UsesETW());
    ASSERT_EQ(Basalt::CLogger::RegisterHandler(&handler), Basalt::kLogSuccess);
    BASALT_LOG(Basalt::kLogError, L"package %ls refused: %d", L"a.pam", 13);
    BASALT_LOG(Basalt::kLogWarning, L"below the threshold");
    EXPECT_EQ(Basalt::CLogger::UnregisterHandler(&handler), Basalt::kLogSuccess);

    std::string bytes = VnTest::ReadFileBytes(folder + L"\\_no_group000.log");
    // The raw bytes are copied into wide characters, two bytes each, so the byte order mark shows
    // up as the first character.
    std::wstring text(bytes.size() / 2, L'\0');
    memcpy(text.data(), bytes.data(), text.size() * 2);
    EXPECT_TRUE(text.starts_with(L"\xFEFF"));
    EXPECT_TRUE(text.ends_with(L" -- (Error)$ [_no_host]$ package a.pam refused: 13\r\n"))
        << VnFromWide(text, CP_UTF8);
    // The warning is below the default severity threshold, so it never reaches the file.
    EXPECT_EQ(text.find(L"below"), std::wstring::npos);
}

} // namespace
