/*
 * Tests VnRunGuarded, which runs a function and returns its code, turning an exception into an
 * error code and a FATAL line in the given logger's file. Logs are read from the common
 * application data folder: every file that matches the test logger's name is deleted first and
 * concatenated afterwards.
 */
#include "log/ExceptionBarrier.h"
#include "log/LogSettings.h"
#include "platform/ShellFolders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string LogFolder()
{
    std::string folder;
    EXPECT_TRUE(GetCommonAppDataPath(folder, false));
    return folder + "\\Varnex\\VNLOGS\\VnInst\\";
}

// Every file of the test's log: which of them is current depends on what the suite logged before.
template <class Visit> void ForEachBarrierLog(Visit visit)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((LogFolder() + "VnBarrierTest*.log").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
        visit(LogFolder() + found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
}

std::string BarrierLogText()
{
    std::string all;
    ForEachBarrierLog([&](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    });
    return all;
}

TEST(ExceptionBarrier, AnExceptionBecomesAnErrorCodeAndACriticalLine)
{
    ForEachBarrierLog([](const std::string& path) { DeleteFileA(path.c_str()); });
    VnLogSettings::SetLoggingEnabled(true);
    const CLogger log("VnBarrierTest");
    EXPECT_EQ(VnRunGuarded(log, "Nothing", [] { return static_cast<DWORD>(42); }), 42u);
    EXPECT_EQ(VnRunGuarded(log, "The bomb", []() -> DWORD { throw std::bad_alloc(); }),
              static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(VnRunGuarded(log, "The parser", []() -> DWORD { throw std::length_error("x"); }),
              static_cast<DWORD>(ERROR_INTERNAL_ERROR));
    // A default logger still gets the code, and a thrown value that is not a std::exception maps
    // to ERROR_INTERNAL_ERROR, as length_error does.
    EXPECT_EQ(VnRunGuarded(CLogger(), "Unlogged", []() -> DWORD { throw 7; }),
              static_cast<DWORD>(ERROR_INTERNAL_ERROR));
    const std::string text = BarrierLogText();
    // Each line carries the label passed in and the numeric code: 8 for ERROR_NOT_ENOUGH_MEMORY,
    // 1359 for ERROR_INTERNAL_ERROR.
    EXPECT_NE(text.find("FATAL. The bomb stopped: not enough memory. Error: 8"), std::string::npos) << text;
    EXPECT_NE(text.find("FATAL. The parser stopped: an unexpected error. Error: 1359"), std::string::npos);
}

} // namespace
