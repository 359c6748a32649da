// The definition line's texts and the failure-action decisions, apart from any service manager.
#include "inf/ops/ServiceDefinition.h"
#include "inf/ops/ServiceRecovery.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Exercises the text and decision functions behind service lines, with no service manager
// involved. Numbers are read as signed decimal by VnReadScriptNumber. The failure-action tests
// build a VnRecoveryRecord from a service's existing actions with VnRecoveryFromService, let
// VnApplyRecoveryLine apply one line of a kind chosen by VnClassifyServiceLine, and check the
// returned outcome; whenever that outcome is not Changed they expect the checked fields of the
// record unchanged. Most tests are case tables, looped with the case's name or text as the failure
// message.
TEST(ServiceNumber, ReadsSignedDecimalUpToTheFirstOtherCharacter)
{
    // Each case pairs a text with the value read and whether the whole text was one in-range
    // number.
    struct Case
    {
        const char* text;
        // Digits are read up to the first other character and clamped to the int32 range: "12ab"
        // gives 12, twenty nines give 2147483647.
        std::int32_t value;
        // False when characters remain, no digit came, or the value was clamped; a lone "-" gives
        // 0 and false.
        bool exact;
    } cases[] = {
        {"16", 16, true},
        {"-1", -1, true},
        {"+7", 7, true},
        // Hexadecimal is not read: "0x2" is the 0 before the x.
        {"0x2", 0, false},
        {"0xF01FF", 0, false},
        {"12ab", 12, false},
        {"abc", 0, false},
        {"-", 0, false},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"99999999999999999999", 2147483647, false},
        {"-99999999999999999999", -2147483647 - 1, false},
    };
    for (const Case& c : cases) {
        VnScriptNumber number = VnReadScriptNumber(c.text);
        EXPECT_EQ(number.value, c.value) << c.text;
        EXPECT_EQ(number.exact, c.exact) << c.text;
    }
}

// Names separated by '#' become zero-terminated names followed by one final zero, never longer
// than kVnServiceDependencyBytes.
TEST(ServiceDependencies, BecomeAMultiStringThatFitsIn520Bytes)
{
    struct Case
    {
        std::string list;
        // The function's return; when it is false the output string is not written.
        bool fits;
        // Empty names are dropped, and a list with no names gives an empty string rather than a
        // lone zero. For example, 300 a, '#' and 217 b need 300 + 1 + 217 + 1 + 1 = 520 bytes and
        // fit, while 218 b need 521 and are refused.
        std::string multiString;
    } cases[] = {
        {"RpcSs#Tcpip", true, "RpcSs\0Tcpip\0\0"s},
        {"RpcSs", true, "RpcSs\0\0"s},
        {"", true, ""},
        // An empty name would end the list early and lose the names after it.
        {"#RpcSs##Tcpip#", true, "RpcSs\0Tcpip\0\0"s},
        {"###", true, ""},
        // 518 characters, its zero and the final zero: 520 bytes.
        {std::string(518, 'a'), true, std::string(518, 'a') + "\0\0"s},
        {std::string(519, 'a'), false, "untouched"},
        {std::string(300, 'a') + "#" + std::string(217, 'b'), true,
         std::string(300, 'a') + "\0"s + std::string(217, 'b') + "\0\0"s},
        {std::string(300, 'a') + "#" + std::string(218, 'b'), false, "untouched"},
        {std::string(2000, 'x'), false, "untouched"},
        {"A#" + std::string(2000, '#'), true, "A\0\0"s},
    };
    for (const Case& c : cases) {
        // Prefilled so that a refused list can be seen to leave the output alone.
        std::string multiString = "untouched";
        EXPECT_EQ(VnDependencyMultiString(c.list, multiString), c.fits) << c.list.size();
        EXPECT_EQ(multiString, c.multiString) << c.list.size();
        // Holds in every case, refused ones included.
        EXPECT_LE(multiString.size(), kVnServiceDependencyBytes);
    }
}

TEST(ServiceBinaryPath, IsQuotedWhenAskedOrWhenItHoldsABlank)
{
    // A path already in quotes is not quoted again, and one holding a blank is quoted even when
    // quote is false.
    struct Case
    {
        const char* path;
        bool quote;
        const char* expected;
    } cases[] = {
        {R"(C:\PROGRA~2\Varnex\svc.exe)", false, R"(C:\PROGRA~2\Varnex\svc.exe)"},
        {R"(C:\PROGRA~2\Varnex\svc.exe)", true, R"("C:\PROGRA~2\Varnex\svc.exe")"},
        // No short name on the volume: the long path comes back and must not run as "C:\Program".
        {R"(C:\Program Files\Varnex\svc.exe)", false, R"("C:\Program Files\Varnex\svc.exe")"},
        {R"(C:\Program Files\Varnex\svc.exe)", true, R"("C:\Program Files\Varnex\svc.exe")"},
        {R"("C:\Program Files\svc.exe")", true, R"("C:\Program Files\svc.exe")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnServiceBinaryPath(c.path, c.quote), c.expected) << c.path;
}

// Record({}) stands for a service with no failure actions; the count passed is the list's size.
VnRecoveryRecord Record(std::initializer_list<VnRecoveryAction> actions, std::uint32_t resetPeriod = 0)
{
    return VnRecoveryFromService(resetPeriod, std::data(actions), actions.size());
}

// nullopt is a field absent from the line, which the cases keep apart from an empty string.
VnServiceLineFields Fields(std::optional<std::string> a, std::optional<std::string> b = std::nullopt,
                           std::optional<std::string> c = std::nullopt)
{
    return {a, b, c};
}

TEST(ServiceRecovery, TheRecordAlwaysHoldsThreeActionsWhateverTheServiceHad)
{
    // A null action list with count 0 is accepted, and the reset period is kept as given.
    VnRecoveryRecord none = VnRecoveryFromService(86400, nullptr, 0);
    EXPECT_EQ(none.existing, 0u);
    EXPECT_EQ(none.resetPeriod, 86400u);
    EXPECT_FALSE(none.reboot);

    VnRecoveryRecord one = Record({{VN_ACTION_RESTART, 5000}});
    EXPECT_EQ(one.existing, 1u);
    EXPECT_EQ(one.actions[0].type, VN_ACTION_RESTART);
    EXPECT_EQ(one.actions[1].type, VN_ACTION_NONE);
    EXPECT_EQ(one.actions[2].type, VN_ACTION_NONE);

    // A fourth action restarting the computer is not written back, but its write needed the privilege.
    VnRecoveryRecord four =
        Record({{VN_ACTION_RESTART, 1}, {VN_ACTION_RESTART, 2}, {VN_ACTION_NONE, 3}, {VN_ACTION_REBOOT, 4}});
    // Only the first three actions are copied and counted, yet the reboot mark also looks at the
    // fourth.
    EXPECT_EQ(four.existing, 3u);
    EXPECT_EQ(four.actions[2].delay, 3u);
    EXPECT_TRUE(four.reboot);
}

TEST(ServiceRecovery, FailuresLineSetsThreeActionTypes)
{
    // Each field is an action type from 0 to 3, with 2 restarting the computer; positions the
    // service already had keep their delays, and new ones get 60000 ms.
    struct Case
    {
        const char* name;
        VnRecoveryRecord before;
        VnServiceLineFields fields;
        VnRecoveryOutcome outcome;
        std::array<std::uint32_t, 3> types;
        std::array<std::uint32_t, 3> delays;
        // Expected mark afterwards: set when a new type is 2, and kept once the service had a
        // reboot action, even if every type then becomes 0.
        bool reboot;
    } cases[] = {
        {"new service: one minute each",
         Record({}),
         Fields("1", "1", "2"),
         VnRecoveryOutcome::Changed,
         {1, 1, 2},
         {60000, 60000, 60000},
         true},
        {"no restart of the computer",
         Record({}),
         Fields("1", "3", "0"),
         VnRecoveryOutcome::Changed,
         {1, 3, 0},
         {60000, 60000, 60000},
         false},
        {"positions the service had keep their delays",
         Record({{VN_ACTION_RESTART, 5000}}),
         Fields("1", "1", "1"),
         VnRecoveryOutcome::Changed,
         {1, 1, 1},
         {5000, 60000, 60000},
         false},
        {"a service restarting the computer keeps the mark",
         Record({{VN_ACTION_REBOOT, 0}}),
         Fields("0", "0", "0"),
         VnRecoveryOutcome::Changed,
         {0, 0, 0},
         {0, 60000, 60000},
         true},
        {"third action missing",
         Record({}),
         Fields("1", "1"),
         VnRecoveryOutcome::MissingAction,
         {},
         {},
         false},
        {"second action empty",
         Record({}),
         Fields("1", "", "1"),
         VnRecoveryOutcome::MissingAction,
         {},
         {},
         false},
        {"type 4", Record({}), Fields("1", "4", "1"), VnRecoveryOutcome::BadActionType, {}, {}, false},
        {"type -1", Record({}), Fields("-1", "1", "1"), VnRecoveryOutcome::BadActionType, {}, {}, false},
        // Decimal reading: "0x2" is none, not a restart of the computer.
        {"0x2 reads as 0",
         Record({}),
         Fields("0x2", "1", "1"),
         VnRecoveryOutcome::Changed,
         {0, 1, 1},
         {60000, 60000, 60000},
         false},
    };
    for (const Case& c : cases) {
        VnRecoveryRecord record = c.before;
        EXPECT_EQ(VnApplyRecoveryLine(VnServiceLineKind::Failures, c.fields, record), c.outcome) << c.name;
        // On a refused line only the first action's type is compared with the record before the
        // call.
        if (c.outcome != VnRecoveryOutcome::Changed) {
            EXPECT_EQ(record.actions[0].type, c.before.actions[0].type) << c.name << ": unchanged";
            continue;
        }
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(record.actions[i].type, c.types[i]) << c.name << " " << i;
            EXPECT_EQ(record.actions[i].delay, c.delays[i]) << c.name << " " << i;
        }
        EXPECT_EQ(record.reboot, c.reboot) << c.name;
    }
}

TEST(ServiceRecovery, ProgramsToRunBuildsTheCommandWithin260Bytes)
{
    // The command is the program, a blank and the arguments, plus " /fail=%1%" when the third
    // field is 1, and it must stay under 260 bytes with its terminator. For example, 250 + 1 + 8 =
    // 259 fits and one more argument character is refused; 241 + 1 + 8 = 250 fits until the
    // 10-character append makes 260.
    struct Case
    {
        const char* name;
        VnServiceLineFields fields;
        VnRecoveryOutcome outcome;
        // Empty arguments still leave the blank, and an empty count field appends nothing, while
        // an absent one is MissingField.
        std::string command;
    } cases[] = {
        {"program and arguments", Fields(R"(C:\a\fix.exe)", "/quiet", "0"), VnRecoveryOutcome::Changed,
         R"(C:\a\fix.exe /quiet)"},
        {"failure count appended", Fields(R"(C:\a\fix.exe)", "/quiet", "1"), VnRecoveryOutcome::Changed,
         R"(C:\a\fix.exe /quiet /fail=%1%)"},
        {"empty arguments", Fields(R"(C:\a\fix.exe)", "", ""), VnRecoveryOutcome::Changed,
         R"(C:\a\fix.exe )"},
        {"259 characters fit", Fields(std::string(250, 'p'), "abcdefgh", "0"), VnRecoveryOutcome::Changed,
         std::string(250, 'p') + " abcdefgh"},
        {"260 characters do not", Fields(std::string(250, 'p'), "abcdefghi", "0"),
         VnRecoveryOutcome::CommandTooLong, ""},
        {"appending overflows", Fields(std::string(241, 'p'), "abcdefgh", "1"),
         VnRecoveryOutcome::CommandTooLong, ""},
        {"no program", Fields(std::nullopt), VnRecoveryOutcome::MissingField, ""},
        {"empty program", Fields("", "/quiet", "0"), VnRecoveryOutcome::MissingField, ""},
        {"no arguments field", Fields(R"(C:\a\fix.exe)"), VnRecoveryOutcome::MissingField, ""},
        {"no count field", Fields(R"(C:\a\fix.exe)", "/quiet"), VnRecoveryOutcome::MissingField, ""},
    };
    for (const Case& c : cases) {
        // A fresh record per case; value_or("") lets a command left unset by a refused line match
        // the empty expectation.
        VnRecoveryRecord record = Record({});
        EXPECT_EQ(VnApplyRecoveryLine(VnServiceLineKind::ProgramsToRun, c.fields, record), c.outcome)
            << c.name;
        EXPECT_EQ(record.command.value_or(""), c.command) << c.name;
    }
}

// Days are scaled by 86400 into seconds and minutes by 60000 into milliseconds, and the product
// must fit 32 unsigned bits.
TEST(ServiceRecovery, ResetPeriodAndRestartDelayAreScaledWithin32Bits)
{
    // Restart, reboot, restart, so that RestartDelay can be seen to skip the middle action.
    VnRecoveryRecord record = Record({{VN_ACTION_RESTART, 1}, {VN_ACTION_REBOOT, 2}, {VN_ACTION_RESTART, 3}});
    ASSERT_EQ(VnApplyRecoveryLine(VnServiceLineKind::ResetFailCount, Fields("2"), record),
              VnRecoveryOutcome::Changed);
    EXPECT_EQ(record.resetPeriod, 2u * 86400);
    ASSERT_EQ(VnApplyRecoveryLine(VnServiceLineKind::RestartDelay, Fields("5"), record),
              VnRecoveryOutcome::Changed);
    // Only the restart-service actions wait; the computer's restart keeps its delay.
    EXPECT_EQ(record.actions[0].delay, 300000u);
    EXPECT_EQ(record.actions[1].delay, 2u);
    EXPECT_EQ(record.actions[2].delay, 300000u);

    // Edges: 49710 * 86400 = 4294944000 fits while 49711 gives 4295030400, above 4294967295; 71582
    // * 60000 = 4294920000 fits while 71583 gives 4294980000. Negative and clamped reads are out
    // of range as well.
    struct Case
    {
        VnServiceLineKind kind;
        std::optional<std::string> field;
        VnRecoveryOutcome outcome;
    } cases[] = {
        {VnServiceLineKind::ResetFailCount, "49710", VnRecoveryOutcome::Changed},
        {VnServiceLineKind::ResetFailCount, "49711", VnRecoveryOutcome::OutOfRange},
        {VnServiceLineKind::ResetFailCount, "-1", VnRecoveryOutcome::OutOfRange},
        {VnServiceLineKind::ResetFailCount, std::nullopt, VnRecoveryOutcome::MissingField},
        {VnServiceLineKind::ResetFailCount, "", VnRecoveryOutcome::MissingField},
        {VnServiceLineKind::RestartDelay, "71582", VnRecoveryOutcome::Changed},
        {VnServiceLineKind::RestartDelay, "71583", VnRecoveryOutcome::OutOfRange},
        {VnServiceLineKind::RestartDelay, "99999999999", VnRecoveryOutcome::OutOfRange},
        {VnServiceLineKind::RestartDelay, std::nullopt, VnRecoveryOutcome::MissingField},
    };
    for (const Case& c : cases) {
        // Reset period 9 and delay 7 differ from every value a case would write, so any change by
        // a refused line shows up.
        VnRecoveryRecord untouched = Record({{VN_ACTION_RESTART, 7}}, 9);
        VnRecoveryOutcome outcome = VnApplyRecoveryLine(c.kind, Fields(c.field), untouched);
        EXPECT_EQ(outcome, c.outcome) << c.field.value_or("(none)");
        if (outcome != VnRecoveryOutcome::Changed) {
            EXPECT_EQ(untouched.resetPeriod, 9u);
            EXPECT_EQ(untouched.actions[0].delay, 7u);
        }
    }
}

TEST(ServiceRecovery, LineKeysAreMatchedWithoutRegardToCase)
{
    EXPECT_EQ(VnClassifyServiceLine("failures"), VnServiceLineKind::Failures);
    EXPECT_EQ(VnClassifyServiceLine("ProgramsToRun"), VnServiceLineKind::ProgramsToRun);
    EXPECT_EQ(VnClassifyServiceLine("ResetFailCountAfterDays"), VnServiceLineKind::ResetFailCount);
    EXPECT_EQ(VnClassifyServiceLine("RESTARTSERVICEAFTERMINUTES"), VnServiceLineKind::RestartDelay);
    EXPECT_EQ(VnClassifyServiceLine("DESCDLL"), VnServiceLineKind::Description);
    EXPECT_EQ(VnClassifyServiceLine("commandline"), VnServiceLineKind::CommandLine);
    // Keys must match whole: "FAILURE" lacks the final s and is Unsupported, as is an empty key.
    EXPECT_EQ(VnClassifyServiceLine("FAILURE"), VnServiceLineKind::Unsupported);
    EXPECT_EQ(VnClassifyServiceLine(""), VnServiceLineKind::Unsupported);
}

} // namespace
