// Free of <windows.h>: tests/native builds this too.
#include "log/framework/BasaltLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Basalt;

// Exercises the Basalt logging front end through a recording handler that copies each Report call
// into a Received row, so tests can compare level, source location and formatted text. The fixture
// empties the process-wide handler slot after each test by unregistering whichever of its two
// handlers is still held, because those handlers are fixture members and a slot left pointing at
// them would outlive the fixture. One test walks a table of register and unregister calls,
// checking the return code and the slot holder after every step. The others check BASALT_LOG
// formatting, the length limit of FormatMessageText and the kind names in
// CDefaultLoggingHandler::FormatLine.
struct Received
{
    uint32_t level;
    std::string file, function;
    int line;
    std::wstring message;
};

class CRecordingHandler : public ILoggingHandler
{
public:
    void Report(uint32_t level, const char* file, const char* function, int line,
                const wchar_t* message) override
    {
        // Copies the C strings into owned strings, so a stored row does not depend on the lifetime
        // of the pointers passed in.
        reports.push_back({level, file, function, line, message});
    }
    std::vector<Received> reports;
};

// The handler slot is process-wide: no test leaves its own handlers in it.
class BasaltFrontEnd : public testing::Test
{
protected:
    void TearDown() override
    {
        for (CRecordingHandler* h : {&first, &second}) {
            // Unregisters only a handler the slot actually holds, because unregistering any other
            // handler is refused with kLogInvalidState, as the table below shows.
            if (&CLogger::Handler() == h)
                CLogger::UnregisterHandler(h);
        }
    }
    CRecordingHandler first, second;
};

TEST_F(BasaltFrontEnd, RegistrationCodesAndTheSlotAfterEachStep)
{
    // The built-in handler holds the slot whenever nothing else is registered, so it is the
    // expected holder after every refusal and every removal.
    ILoggingHandler* builtIn = &CDefaultLoggingHandler::Instance();
    // Steps run in order, and each depends on the slot left by the one before. Registering the
    // same handler twice succeeds, and a different handler is refused while the slot is taken.
    // After the built-in handler is registered explicitly, another handler may still replace it,
    // because the slot then counts as empty.
    struct Step
    {
        const char* what;
        bool reg;
        ILoggingHandler* handler;
        uint32_t code;
        ILoggingHandler* holder;
    } steps[] = {
        {"register null", true, nullptr, kLogInvalidParameter, builtIn},
        {"unregister with none", false, &first, kLogInvalidState, builtIn},
        {"register first", true, &first, kLogSuccess, &first},
        {"register first again", true, &first, kLogSuccess, &first},
        {"register second", true, &second, kLogInvalidState, &first},
        {"unregister second", false, &second, kLogInvalidState, &first},
        {"unregister null", false, nullptr, kLogInvalidState, &first},
        {"unregister first", false, &first, kLogSuccess, builtIn},
        {"register built-in", true, builtIn, kLogSuccess, builtIn},
        {"second replaces built-in", true, &second, kLogSuccess, &second},
        {"unregister second", false, &second, kLogSuccess, builtIn},
    };
    for (const Step& step : steps) {
        uint32_t code =
            step.reg ? CLogger::RegisterHandler(step.handler) : CLogger::UnregisterHandler(step.handler);
        EXPECT_EQ(code, step.code) << step.what;
        EXPECT_EQ(&CLogger::Handler(), step.holder) << step.what;
    }
    // None of the registration calls above sent a report to either recording handler.
    EXPECT_TRUE(first.reports.empty());
    EXPECT_TRUE(second.reports.empty());
}

TEST_F(BasaltFrontEnd, ReportsReachTheRegisteredHandlerFormatted)
{
    ASSERT_EQ(CLogger::RegisterHandler(&first), kLogSuccess);
    // BASALT_LOG sits on the very next line, so the reported line must equal this one plus one.
    int line = __LINE__ + 1;
    BASALT_LOG(kLogError, L"open %ls failed: %d (%s)", L"C:\\pkg\\a.pam", 5, "denied");
    ASSERT_EQ(first.reports.size(), 1u);
    const Received& r = first.reports[0];
    EXPECT_EQ(r.level, kLogError);
    EXPECT_NE(r.file.find("BasaltLoggerTest.cpp"), std::string::npos);
    // The macro passes the enclosing function name, and inside a TEST_F body that function is
    // gtest's TestBody.
    EXPECT_EQ(r.function, "TestBody");
    EXPECT_EQ(r.line, line);
    // %ls takes the wide argument and %s the narrow one, and both end up in the wide message.
    EXPECT_EQ(r.message, L"open C:\\pkg\\a.pam failed: 5 (denied)");
}

TEST(BasaltMessage, LongTextIsFormattedWholeUpToTheLimitAndCutBeyond)
{
    const std::wstring exact(kMaxMessageChars - 1, L'x');
    const std::wstring over(kMaxMessageChars * 3, L'y');
    // FormatMessageText takes a va_list, so a variadic lambda builds one for each call and closes
    // it afterwards.
    auto format = [](const wchar_t* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        std::wstring text = FormatMessageText(fmt, args);
        va_end(args);
        return text;
    };
    // Text one character shorter than kMaxMessageChars comes back whole.
    EXPECT_EQ(format(L"%ls", exact.c_str()), exact);
    // Text three times the limit is cut to exactly kMaxMessageChars characters.
    EXPECT_EQ(format(L"%ls", over.c_str()).size(), kMaxMessageChars);
    // A 300-character argument followed by literal text checks that the part of the format after a
    // long argument still appears.
    EXPECT_EQ(format(L"%ls!", std::wstring(300, L'z').c_str()), std::wstring(300, L'z') + L"!");
    // A null format gives an empty string rather than a failure.
    EXPECT_EQ(format(nullptr), L"");
}

TEST(BasaltDefaultHandler, LineNamesTheKindOfEachLevel)
{
    // Levels map to three kinds. Information and Notice give INFO, Error and Critical give ERROR,
    // and Normal, Warning and the unknown values 0 and 7 give UNKNOWN.
    const struct
    {
        uint32_t level;
        const wchar_t* kind;
    } rows[] = {{kLogNormal, L"UNKNOWN"},
                {kLogWarning, L"UNKNOWN"},
                {kLogInformation, L"INFO"},
                {kLogError, L"ERROR"},
                {kLogCritical, L"ERROR"},
                {kLogNotice, L"INFO"},
                {0, L"UNKNOWN"},
                {7, L"UNKNOWN"}};
    for (const auto& row : rows) {
        // The line shape is file(line): [KIND]: [function]: message, followed by a newline.
        EXPECT_EQ(
            CDefaultLoggingHandler::FormatLine(row.level, "src/pam/Loader.cpp", "Load", 42, L"bad header"),
            std::wstring(L"src/pam/Loader.cpp(42): [") + row.kind + L"]: [Load]: bad header\n")
            << row.level;
    }
}

} // namespace
