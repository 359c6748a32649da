/*
 * Tests how a CInfFile walks a section. WalkMain matches each line's value against m_mainCommands
 * without regard to case and calls the handler of the matching row. WalkRecording and
 * _BrowseSection hand each line's key, first field and context to a handler. The first failing
 * line and its section are kept for later queries. TestInf records every call in "calls" and lets
 * a test set commandResult, mode and moveLineTo. StuckLineApi replaces m_setupApi so the walk sees
 * line numbers that do not advance.
 */
#include "InfFixture.h"

#include <climits>

namespace {

// Every script starts with this header so it opens as an INF.
const char* const kHeader = "[Version]\nSignature=\"$Windows NT$\"\n\n";

// Main-section handlers for the commands the tests play; a null handler is a command not carried out.
const VnMainCommand kPlayedCommands[] = {
    {&VnCommandRow(VnCommand::ExtractCab), nullptr},
    {&VnCommandRow(VnCommand::VerCopy), &CInfFile::_VerCopy},
    {&VnCommandRow(VnCommand::RegLink), &CInfFile::_ProcessRegLink},
    {&VnCommandRow(VnCommand::RenCopy), nullptr},
};

// Answers every next line with a context whose line number is the given one.
class StuckLineApi : public CVnSetupAPI
{
public:
    explicit StuckLineApi(UINT line) : m_line(line) {}
    // Lets the real API find the next line, then overwrites the context's line number. The walk
    // then sees a fixed number whatever line was found.
    BOOL FindNextLine(PINFCONTEXT line, PINFCONTEXT next) override
    {
        BOOL found = CVnSetupAPI::FindNextLine(line, next);
        next->Line = m_line;
        return found;
    }

private:
    UINT m_line;
};

} // namespace

TEST_F(InfTest, MainSectionDispatchesCommandsWithoutRegardToCaseAndSkipsUnsupportedOnes)
{
    auto inf = Open(WriteFile("main.inf", std::string(kHeader) + "[Main]\n"
                                                                 "Files=VerCopy\n"
                                                                 "Other=copy\n"
                                                                 "Keys=REGLINK\n"
                                                                 "Cabs=extractcab\n"
                                                                 "More=vercopy\n"));
    // "copy" has no row in the table and extractcab has a null handler, so neither is called.
    // Values are recorded lowercased, which shows the match ignores case.
    inf->m_mainCommands = kPlayedCommands;

    EXPECT_EQ(0u, inf->WalkMain("Main", VN_INSTALL));
    std::vector<TestInf::Call> expected = {
        {"Files", "vercopy", VN_INSTALL}, {"Keys", "reglink", VN_INSTALL}, {"More", "vercopy", VN_INSTALL}};
    EXPECT_EQ(expected, inf->calls);
    // -1 means no line failed.
    EXPECT_EQ(-1, inf->GetFailedLine());
}

TEST_F(InfTest, EachModeCarriesOutACommandAsItsRowSays)
{
    using Call = TestInf::Call;
    struct Case
    {
        VnScriptMode mode;
        DWORD installType;
        std::vector<Call> expected;
    } cases[] = {
        {VnScriptMode::Install,
         VN_INSTALL,
         {{"Files", "vercopy", VN_INSTALL}, {"Keys", "reglink", VN_INSTALL}}},
        {VnScriptMode::Uninstall,
         VN_UNINSTALL,
         {{"Files", "vercopy", VN_UNINSTALL}, {"Keys", "reglink", VN_UNINSTALL}}},
        {VnScriptMode::FactoryInstallation,
         VN_FACTORY_INSTALL | VN_INSTALL,
         {{"Files", "vercopy", VN_FACTORY_INSTALL | VN_INSTALL},
          {"Keys", "reglink", VN_FACTORY_INSTALL | VN_INSTALL}}},
        // vercopy and reglink would change the preparing machine; rencopy is the preparation's own.
        {VnScriptMode::FactoryPreparation,
         VN_FACTORY_PREP | VN_INSTALL,
         {{"Renamed", "own rencopy", VN_FACTORY_PREP | VN_INSTALL}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto inf = Open(WriteFile("modes.inf", std::string(kHeader) + "[Main]\n"
                                                                      "Files=vercopy\n"
                                                                      "Keys=reglink\n"
                                                                      "Renamed=rencopy\n"));
        inf->m_mainCommands = kPlayedCommands;
        // The mode is set before the walk, and it decides which rows are carried out. In factory
        // preparation only rencopy runs, and it is recorded as "own rencopy".
        inf->mode = c.mode;

        EXPECT_EQ(0u, inf->WalkMain("Main", c.installType));
        EXPECT_EQ(c.expected, inf->calls);
    }
}

TEST_F(InfTest, HandlerFailureStopsTheWalkAndRecordsTheFirstFailingLineOnly)
{
    auto inf = Open(WriteFile("fail.inf", std::string(kHeader) + "[Main]\n"
                                                                 "Files=vercopy\n"
                                                                 "Keys=reglink\n"
                                                                 "Never=vercopy\n"
                                                                 "[Second]\n"
                                                                 "A=vercopy\n"));
    inf->m_mainCommands = kPlayedCommands;
    // Every handler returns ACCESS_DENIED, so the walk stops after the first call. The failed line
    // is 0, the first line of [Main].
    inf->commandResult = ERROR_ACCESS_DENIED;

    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), inf->WalkMain("Main", VN_UNINSTALL));
    EXPECT_EQ(1u, inf->calls.size());
    EXPECT_EQ(0, inf->GetFailedLine());
    EXPECT_EQ("Main", inf->GetFailedSection());

    inf->commandResult = ERROR_FILE_NOT_FOUND;
    // A later failure in another section returns its own code but does not replace the recorded
    // line or section.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), inf->WalkMain("Second", VN_INSTALL));
    EXPECT_EQ(0, inf->GetFailedLine());
    EXPECT_EQ("Main", inf->GetFailedSection());
}

TEST_F(InfTest, MainLineWithoutCommandFailsWithInvalidParameterAtThatLine)
{
    struct Case
    {
        const char* line;
    } cases[] = {{"Empty="}, {"Spaces=  "}, {"=vercopy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto inf = Open(WriteFile("nokey.inf", std::string(kHeader) +
                                                   "[Main]\n"
                                                   "Files=vercopy\n" +
                                                   c.line + "\nAfter=vercopy\n"));
        inf->m_mainCommands = kPlayedCommands;

        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), inf->WalkMain("Main", VN_INSTALL));
        EXPECT_EQ(1u, inf->calls.size());
        EXPECT_EQ(1, inf->GetFailedLine());
        EXPECT_EQ("Main", inf->GetFailedSection());
    }
}

TEST_F(InfTest, EmptyAndMissingSectionsWalkToSuccessWithoutCallingTheHandler)
{
    auto inf = Open(WriteFile("empty.inf", std::string(kHeader) + "[Empty]\n[Other]\nA=b\n"));

    // An empty section and a missing one both succeed without calling the handler.
    EXPECT_EQ(0u, inf->WalkRecording("Empty"));
    EXPECT_EQ(0u, inf->WalkRecording("Missing"));
    EXPECT_TRUE(inf->calls.empty());
}

TEST_F(InfTest, WalkHandsKeysValuesAndContextToTheHandler)
{
    auto inf = Open(WriteFile("fields.inf", std::string(kHeader) + "[S]\n"
                                                                   "A=1,2\n"
                                                                   "; a comment\n"
                                                                   "B=\"quoted value\"\n"
                                                                   "NoValue=\n"));

    // "s" finds "[S]" because section names ignore case, and 42 reaches the handler as its flags.
    // The comment line is skipped, "1,2" gives only "1", quotes are removed, and an empty value is
    // recorded as "<null>".
    EXPECT_EQ(0u, inf->WalkRecording("s", 42));
    std::vector<TestInf::Call> expected = {
        {"A", "1", 42}, {"B", "quoted value", 42}, {"NoValue", "<null>", 42}};
    EXPECT_EQ(expected, inf->calls);
}

TEST_F(InfTest, WalkRefusesMissingArgumentsAndAClosedScript)
{
    auto inf = Open(WriteFile("a.inf", std::string(kHeader) + "[S]\nA=1\n"));

    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), inf->WalkRecording(nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), inf->WalkRecording(""));
    // A null handler is refused.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), inf->_BrowseSection("S", nullptr, 0));
    inf->Close();
    // After Close, the script can no longer be walked.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), inf->WalkRecording("S"));
    EXPECT_TRUE(inf->calls.empty());
}

TEST_F(InfTest, WalkEndsWhenTheNextLineDoesNotMoveForward)
{
    const struct
    {
        UINT stuckAt;
        size_t calls;
    } rows[] = {{0u, 1u}, {UINT_MAX, 2u}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stuckAt);
        auto inf = Open(WriteFile("stuck.inf", std::string(kHeader) + "[S]\nA=1\nB=2\nC=3\n"));
        inf->m_setupApi = std::make_unique<StuckLineApi>(row.stuckAt);
        // The replacement API has to be initialized before the walk can use it.
        ASSERT_TRUE(inf->m_setupApi->Init());

        EXPECT_EQ(0u, inf->WalkRecording("S"));
        EXPECT_EQ(row.calls, inf->calls.size());
    }
}

// A handler may consume the lines after its own (permission parameters do); a context moved back
// must neither loop nor visit a line twice.
TEST_F(InfTest, WalkSkipsLinesAHandlerConsumedAndIgnoresAContextMovedBack)
{
    const struct
    {
        int moveLineTo;
        std::vector<std::string> keys;
    } rows[] = {{0, {"A", "B", "C"}}, {1, {"A", "C"}}, {3, {"A"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.moveLineTo);
        auto inf = Open(WriteFile("moved.inf", std::string(kHeader) + "[S]\nA=1\nB=2\nC=3\n"));
        inf->moveLineTo = row.moveLineTo;

        EXPECT_EQ(0u, inf->WalkRecording("S"));
        std::vector<std::string> keys;
        for (const TestInf::Call& call : inf->calls)
            keys.push_back(call.key);
        EXPECT_EQ(row.keys, keys);
    }
}

TEST_F(InfTest, WalkCoversTenThousandLines)
{
    // 10000 lines, to check that the walk neither stops early nor wraps its count.
    std::string script = std::string(kHeader) + "[Main]\n";
    for (int i = 0; i < 10000; ++i)
        script += "Key" + std::to_string(i) + "=value\n";
    auto inf = Open(WriteFile("big.inf", script));

    EXPECT_EQ(0u, inf->WalkRecording("Main"));
    ASSERT_EQ(10000u, inf->calls.size());
    EXPECT_EQ("Key9999", inf->calls.back().key);
}

TEST_F(InfTest, StringFieldOfANullContextOrAnEmptyFieldIsNull)
{
    auto inf = Open(WriteFile("f.inf", std::string(kHeader) + "[S]\nA=,x\n"));

    // A null context gives a null field instead of failing.
    EXPECT_EQ(nullptr, inf->_GetStringField(0, nullptr));
    EXPECT_EQ(0u, inf->WalkRecording("S"));
    ASSERT_EQ(1u, inf->calls.size());
    // In "A=,x" the first field is empty and is recorded as "<null>", even though a second field
    // follows.
    EXPECT_EQ("<null>", inf->calls[0].value);
}
