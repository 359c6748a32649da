/*
 * Checks what the built-in logging handler sends to the debugger output, captured through
 * CDebugListener. One test logs two reports and matches each captured text against a pattern of
 * file, line, kind, function and message. The other registers a silent handler and makes four
 * refused registration calls. It then checks that each refusal still reaches the debugger as an
 * ERROR line naming the CLogger method and the pointers involved.
 */
#include "DebugListener.h"
#include "log/framework/BasaltLogger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace {

using namespace Basalt;

class CSilentHandler : public ILoggingHandler
{
public:
    // Swallows every report, so the texts captured in the second test can only come from the
    // built-in handler.
    void Report(uint32_t, const char*, const char*, int, const wchar_t*) override {}
};

std::string Hex(const void* p)
{
    char text[16];
    // Casts the pointer to unsigned and prints it as at least eight uppercase hex digits, the form
    // the expected texts below are built from.
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

TEST(BasaltDebuggerLine, BuiltInHandlerSendsEachReportToTheDebugger)
{
    VnTest::CDebugListener listener;
    // Without the section and events nothing can be captured, so the test stops here.
    ASSERT_TRUE(listener.Listening());
    BASALT_LOG(kLogInformation, L"loaded %d files from %ls", 3, L"pkg.pam");
    BASALT_LOG(kLogCritical, L"stopped");
    auto texts = listener.Texts(2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(texts[0], std::regex(R"(.*DebugOutputTest\.cpp\(\d+\): \[INFO\]: \[TestBody\]: )"
                                              R"(loaded 3 files from pkg\.pam\n)")))
        << texts[0];
    EXPECT_TRUE(std::regex_match(texts[1], std::regex(R"(.*\(\d+\): \[ERROR\]: \[TestBody\]: stopped\n)")))
        << texts[1];
}

// Refused registrations are told through the built-in handler even while another handler is registered.
TEST(BasaltDebuggerLine, RefusedRegistrationsAreReportedWithBothHandlers)
{
    CSilentHandler first, second;
    ASSERT_EQ(CLogger::RegisterHandler(&first), kLogSuccess);
    // Created after first is registered, so the captured texts start with the refused calls.
    VnTest::CDebugListener listener;
    ASSERT_TRUE(listener.Listening());
    EXPECT_EQ(CLogger::RegisterHandler(nullptr), kLogInvalidParameter);
    EXPECT_EQ(CLogger::RegisterHandler(&second), kLogInvalidState);
    EXPECT_EQ(CLogger::UnregisterHandler(&second), kLogInvalidState);
    // This successful unregister is not among the four expected texts.
    EXPECT_EQ(CLogger::UnregisterHandler(&first), kLogSuccess);
    EXPECT_EQ(CLogger::UnregisterHandler(&first), kLogInvalidState);
    auto texts = listener.Texts(4);
    ASSERT_EQ(texts.size(), 4u);
    const std::string reg = "Basalt::CLogger::RegisterHandler", unreg = "Basalt::CLogger::UnregisterHandler";
    const std::string expected[] = {
        reg + "]: " + reg + ": Cannot Register (NULL) handler\n",
        reg + "]: " + reg + ": Registered Logging Handler " + Hex(&first) + " cannot be replaced with " +
            Hex(&second) + "\n",
        unreg + "]: " + unreg + ": Failed to Unregister Logging handler (requested handler " + Hex(&second) +
            " != registered handler " + Hex(&first) + ")\n",
        unreg + "]: " + unreg + ": Request to Unregister Logging handler " + Hex(&first) +
            ", but none are registered\n",
    };
    for (size_t i = 0; i < 4; ++i) {
        // Every refusal line starts with a Logging/internal_logging source rather than this test
        // file.
        EXPECT_EQ(texts[i].rfind("Logging/internal_logging(", 0), 0u) << texts[i];
        EXPECT_NE(texts[i].find("): [ERROR]: ["), std::string::npos) << texts[i];
        EXPECT_TRUE(texts[i].ends_with(expected[i])) << texts[i];
    }
}

} // namespace
