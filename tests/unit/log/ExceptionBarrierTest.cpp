#include "log/ExceptionBarrier.h"
#include "log/LogSettings.h"
#include "platform/ShellFolders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string BarrierLogText()
{
    std::string folder;
    EXPECT_TRUE(GetCommonAppDataPath(folder, false));
    std::ifstream in(folder + "\\Varnex\\VNLOGS\\VnInst\\VnBarrierTest000.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ExceptionBarrier, AnExceptionBecomesAnErrorCodeAndACriticalLine)
{
    const CLogger log("VnBarrierTest");
    EXPECT_EQ(VnRunGuarded(log, "Nothing", [] { return static_cast<DWORD>(42); }), 42u);
    EXPECT_EQ(VnRunGuarded(log, "The bomb", []() -> DWORD { throw std::bad_alloc(); }),
              static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(VnRunGuarded(log, "The parser", []() -> DWORD { throw std::length_error("x"); }),
              static_cast<DWORD>(ERROR_INTERNAL_ERROR));
    EXPECT_EQ(VnRunGuarded(CLogger(), "Unlogged", []() -> DWORD { throw 7; }),
              static_cast<DWORD>(ERROR_INTERNAL_ERROR));
    const std::string text = BarrierLogText();
    EXPECT_NE(text.find("FATAL. The bomb stopped: not enough memory. Error: 8"), std::string::npos) << text;
    EXPECT_NE(text.find("FATAL. The parser stopped: an unexpected error. Error: 1359"), std::string::npos);
}

} // namespace
