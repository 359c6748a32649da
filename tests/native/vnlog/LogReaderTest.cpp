// The log reader's core on what it must survive: damaged, truncated, binary, foreign and empty files,
// and the line formats taken apart. The runs of real logs are shown end to end (tests/e2e/test_vnlog.py).
#include "log/ExitCodes.h"
#include "log/FailureLine.h"
#include "log/framework/LogBuilder.h"
#include "programs/vnlog/reader/CommandLine.h"
#include "programs/vnlog/reader/LogReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// An installer log's lines as the engine's log object writes them.
const char kRun[] = "12/13/2026 03:35:45 PM -- \r\n"
                    "12/13/2026 03:35:45 PM -- --------> Installer Invoked <--------\r\n"
                    "12/13/2026 03:35:45 PM -- Installer Version: 1,0,0,0\r\n"
                    "12/13/2026 03:35:45 PM -- Installer Path: C:\\kit\\vninst.exe\r\n"
                    "12/13/2026 03:35:45 PM -- Installer Command line: /install C:\\kit\\fail.inf\r\n"
                    "12/13/2026 03:35:45 PM [fail.inf] -- (Error) Failed_Inf:fail.inf[Ids-1]\r\n"
                    "12/13/2026 03:35:46 PM [fail.inf, {APP}] -- Time by step: total 0.812 s; unpacking "
                    "0.000 s (0); checking 0.104 s (3); other 0.708 s\r\n"
                    "12/13/2026 03:35:46 PM [fail.inf, {APP}] -- Installer returns 3\r\n"
                    "12/13/2026 03:35:46 PM [fail.inf, {APP}] -- <-------------- Installer Exits\r\n";

// Wraps a single named file as the whole input to ReadLogReport.
std::vector<VnLogInput> One(const std::string& name, const std::string& bytes)
{
    return {{name, bytes}};
}

struct TimeCase
{
    const char* line;
    const char* iso; // null: not a log line
};

TEST(LogLine, TimeStampsOfTheTwelveHourClock)
{
    // 12 AM maps to hour 00 and 12 PM stays 12, 01 PM becomes 13, and a five-digit year passes
    // through. Hours 13 and 00, month 13, a meridiem other than AM or PM, a missing year, and a
    // time with no " -- " after it are not log lines.
    const TimeCase cases[] = {
        {"03/07/2024 12:15:09 AM -- x", "2024-03-07T00:15:09"},
        {"03/07/2024 12:30:00 PM -- x", "2024-03-07T12:30:00"},
        {"03/07/2024 01:05:59 PM -- x", "2024-03-07T13:05:59"},
        {"12/31/99999 11:59:59 PM -- x", "99999-12-31T23:59:59"},
        {"03/07/2024 13:05:00 PM -- x", nullptr},
        {"03/07/2024 00:05:00 AM -- x", nullptr},
        {"13/07/2024 01:05:00 PM -- x", nullptr},
        {"03/07/2024 01:05:00 XM -- x", nullptr},
        {"03/07/ 01:05:00 PM -- x", nullptr},
        {"03/07/2024 01:05:00 PM", nullptr},
        {"", nullptr},
    };
    for (const TimeCase& c : cases) {
        const std::optional<VnLogLine> line = ParseInstallerLine(c.line);
        ASSERT_EQ(line.has_value(), c.iso != nullptr) << c.line;
        if (c.iso)
            EXPECT_EQ(FormatIsoTime(line->time), c.iso) << c.line;
    }
}

TEST(LogLine, InstallerPrefixForms)
{
    // The bracket is what lies between '[' and the ']' before " -- ". The level comes from a
    // leading (Warning), (Error) or (Critical); any other parenthesised word stays in the Detail
    // text. The text is everything after the first " -- ", with the trailing CR LF dropped.
    struct Case
    {
        const char* line;
        const char* bracket;
        VnLevel level;
        const char* text;
    } cases[] = {
        {"01/02/2025 03:04:05 AM -- plain\r\n", "", VnLevel::Detail, "plain"},
        {"01/02/2025 03:04:05 AM [s.inf] -- (Warning) w", "s.inf", VnLevel::Warning, "w"},
        {"01/02/2025 03:04:05 AM [s.inf, {A}] -- (Error) e -- f", "s.inf, {A}", VnLevel::Error, "e -- f"},
        {"01/02/2025 03:04:05 AM [50%, ] -- (Critical) c", "50%, ", VnLevel::Critical, "c"},
        {"01/02/2025 03:04:05 AM -- ", "", VnLevel::Detail, ""},
        {"01/02/2025 03:04:05 AM -- (Errors) x", "", VnLevel::Detail, "(Errors) x"},
    };
    for (const auto& c : cases) {
        const std::optional<VnLogLine> line = ParseInstallerLine(c.line);
        ASSERT_TRUE(line) << c.line;
        EXPECT_EQ(line->bracket, c.bracket) << c.line;
        EXPECT_EQ(line->level, c.level) << c.line;
        EXPECT_EQ(line->text, c.text) << c.line;
    }
    // A bracket that never closes makes the line unreadable.
    EXPECT_FALSE(ParseInstallerLine("01/02/2025 03:04:05 AM [no end"));
}

// The framework's lines as its own builder makes them, read back field by field.
TEST(LogLine, FrameworkLinesOfEveryOption)
{
    // 0x04 adds the process and thread ids, 0x10 the product and 0x20 the function; 0x3C sets all
    // four of the listed bits at once.
    for (uint32_t options : {0u, 0x04u, 0x08u, 0x10u, 0x20u, 0x3Cu}) {
        ETWLogging::SLogLineFields fields{{2026, 12, 13, 0, 5, 9},
                                          4,
                                          options,
                                          L"Product",
                                          812,
                                          4410,
                                          L"C:\\src\\Loader.cpp",
                                          77,
                                          L"Load",
                                          L"message [with] brackets$"};
        std::wstring wide;
        ASSERT_TRUE(ETWLogging::CDefaultLogBuilder::BuildLine(fields, &wide));
        // The builder's wide text is narrowed unit by unit; all its characters here are ASCII.
        const std::string line(wide.begin(), wide.end());
        VnFrameworkFields parsed;
        const std::optional<VnLogLine> read = ParseFrameworkLine(line, &parsed);
        ASSERT_TRUE(read) << line;
        EXPECT_EQ(FormatIsoTime(read->time), "2026-12-13T00:05:09");
        EXPECT_EQ(read->level, VnLevel::Error);
        // Brackets and '$' in the message must survive as text and not be taken as fields.
        EXPECT_EQ(read->text, "message [with] brackets$") << line;
        EXPECT_EQ(parsed.hasProcess, (options & 0x04) != 0) << line;
        if (options & 0x04) {
            EXPECT_EQ(parsed.processId, 812u);
            EXPECT_EQ(parsed.threadId, 4410u);
        }
        EXPECT_EQ(parsed.product, options & 0x10 ? "Product" : "") << line;
        // The function is read back with () appended.
        EXPECT_EQ(parsed.function, options & 0x20 ? "Load()" : "") << line;
    }
}

TEST(FailureLine, RoundTripsAndRefusesOtherText)
{
    // A section name holds no brackets: the INF syntax ends it at the first ']'.
    for (const char* section : {"Files", "My-Files", "Files 2"}) {
        // The script name may hold brackets, as in a[1].inf. The section is taken up to the ']'
        // that ends the failure, and a trailing space after it is tolerated.
        const std::string text = FormatFailureLine(kUninstallFailedPrefix, "a[1].inf", section, 7);
        const std::optional<VnFailureLine> read = ParseFailureLine(text + " ");
        ASSERT_TRUE(read) << text;
        EXPECT_TRUE(read->uninstall);
        EXPECT_EQ(read->script, "a[1].inf");
        EXPECT_EQ(read->section, section);
        EXPECT_EQ(read->line, 7);
    }
    // These are refused: no script, no line number, no closing ']', no bracket, a line number too
    // large to hold, and the prefix in lower case.
    for (const char* text :
         {"Failed_Inf:", "Failed_Inf:x.inf[S-]", "Failed_Inf:x.inf[S-1", "Failed_Inf:x.inf",
          "Failed_Inf:x.inf[S-9999999999999999999999]", "failed_inf:x.inf[S-1]"})
        EXPECT_FALSE(ParseFailureLine(text)) << text;
}

TEST(CommandLine, ModeAndScriptByTheEngineRules)
{
    // Switches start with / or -, match without regard to case, and may carry =value or :fields.
    // /RestartWindows decides the mode over /install, and a bare script path gives no mode.
    EXPECT_EQ(ModeOfCommandLine("/install C:\\kit\\setup.inf"), "install");
    EXPECT_EQ(ModeOfCommandLine("-UNINSTALL=yes \"C:\\my kit\\s.inf\""), "uninstall");
    EXPECT_EQ(ModeOfCommandLine("/FactoryPrep:x64:XP:LI /PrepDir=C:\\p s.inf"), "factory preparation");
    EXPECT_EQ(ModeOfCommandLine("/RestartWindows /install s.inf"), "restart");
    EXPECT_EQ(ModeOfCommandLine("C:\\kits\\my-setup.inf"), "");
    // The script is the file name without its folder, even when the path is quoted and holds
    // spaces.
    EXPECT_EQ(ScriptOfCommandLine("/install \"C:\\my kit\\s.inf\""), "s.inf");
    EXPECT_EQ(ScriptOfBracket("s.inf, {A}"), "s.inf");
    // A bracket holding only the braced id names no script. The app id is taken from the last
    // field, past any earlier commas.
    EXPECT_EQ(ScriptOfBracket("{A}"), "");
    EXPECT_EQ(AppIdOfBracket("s, t.inf, {A}"), "{A}");
}

struct DamageCase
{
    // problem is matched as a prefix of the file's problem text, and runs counts the runs that can
    // still be built from the file.
    const char* what;
    std::string name;
    std::string bytes;
    VnFileKind kind;
    const char* problem; // the start of what the file is told to have
    size_t runs;
};

// Each file gets its problem in words; whatever of it can be read still makes its runs.
TEST(LogReport, DamagedTruncatedBinaryForeignAndEmptyFiles)
{
    std::string nulBlock = kRun;
    // Forty NULs overwrite the start of the failure line, which is longer than 40 bytes, so its
    // tail remains. The file is reported damaged by one line but still makes its run.
    nulBlock.replace(nulBlock.find("12/13/2026 03:35:45 PM [fail.inf]"), 40, std::string(40, '\0'));
    // This is UTF-16 little-endian: the FF FE byte order mark, then each ASCII character followed
    // by a zero byte. The extra "x" leaves half a code unit, so the file reads as truncated.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("12/13/2026 03:35:45 PM$ -- (Error)$ lost\r\n"))
        utf16 += std::string(1, c) + '\0';
    const DamageCase cases[] = {
        {"whole", "VnInst/Common000.log", kRun, VnFileKind::Installer, "", 1},
        {"empty", "VnInst/Common001.log", "", VnFileKind::Empty, "empty", 0},
        {"binary", "VnInst/Common002.log", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(200, '\x01'),
         VnFileKind::Binary, "binary", 0},
        {"foreign", "notes.txt", "Dear support,\r\nthe install failed.\r\n", VnFileKind::Foreign, "not a log",
         0},
        {"zeroed block", "VnInst/Common003.log", nulBlock, VnFileKind::Installer, "damaged: 1 line", 1},
        {"cut short", "VnInst/Common004.log", std::string(kRun).substr(0, std::string(kRun).size() - 20),
         VnFileKind::Installer, "truncated", 1},
        {"UTF-16 with an odd byte", "Product/Comp/Comp000.log", utf16 + "x", VnFileKind::Framework,
         "truncated", 0},
        {"settings", "VNLOGS/log.ini", "scrambled", VnFileKind::Settings, "", 0},
    };
    for (const DamageCase& c : cases) {
        const std::unique_ptr<VnLogReport> report = ReadLogReport(One(c.name, c.bytes));
        ASSERT_EQ(report->files.size(), 1u) << c.what;
        EXPECT_EQ(report->files[0].kind, c.kind) << c.what;
        // rfind(c.problem, 0) returns 0 only when the problem starts with the expected text.
        EXPECT_EQ(report->files[0].problem.rfind(c.problem, 0), 0u)
            << c.what << ": " << report->files[0].problem;
        EXPECT_EQ(report->runs.size(), c.runs) << c.what;
    }
}

TEST(LogReport, ARunOfTheFrameWithItsFailure)
{
    const std::unique_ptr<VnLogReport> report = ReadLogReport(One("VnInst/Common000.log", kRun));
    ASSERT_EQ(report->runs.size(), 1u);
    const VnRun& run = report->runs[0];
    EXPECT_TRUE(run.framed && run.ended);
    EXPECT_EQ(run.mode, "install");
    EXPECT_EQ(run.script, "fail.inf");
    EXPECT_EQ(run.appId, "{APP}");
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_EQ(run.end - run.start, 1);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->section, "Ids");
    EXPECT_EQ(run.failure->line, 1);
    // The step times are the text after "Time by step: ", kept whole.
    EXPECT_EQ(run.timeBySteps, "total 0.812 s; unpacking 0.000 s (0); checking 0.104 s (3); other 0.708 s");
}

// Rotated files of one log are read oldest first, whatever their numbers.
TEST(LogReport, RotatedFilesInTheOrderOfTheirTimes)
{
    // second is the same run moved one day later, yet it is stored as the lower-numbered file 000,
    // and the older run as 009.
    std::string first = kRun, second = kRun;
    for (size_t at; (at = second.find("12/13/2026")) != std::string::npos;)
        second.replace(at, 10, "12/14/2026");
    const std::unique_ptr<VnLogReport> report =
        ReadLogReport({{"VnInst/Common000.log", second}, {"VnInst/Common009.log", first}});
    ASSERT_EQ(report->runs.size(), 2u);
    // Runs follow time, not file number: the first run's first error lies in input file 1,
    // Common009.log.
    EXPECT_LT(report->runs[0].start, report->runs[1].start);
    EXPECT_EQ(report->entries[report->runs[0].errors[0]].file, 1u);
}

TEST(LogReport, ErrorsWithoutAFrameMakeARunThatSaysSo)
{
    const std::string lines = "12/13/2026 03:35:45 PM [s.inf] -- (Error) first\r\n"
                              "12/13/2026 03:35:45 PM [s.inf] -- (Error) ..Setup completed successfully with "
                              "reboot required\r\n"
                              "12/13/2026 03:35:46 PM [s.inf] -- (Error) next run\r\n"
                              "12/13/2026 04:35:46 PM [t.inf] -- (Error) much later\r\n";
    const std::unique_ptr<VnLogReport> report = ReadLogReport(One("Common000.log", lines));
    // The first two lines form one run, whose outcome comes from the completion line. "next run"
    // and the t.inf line an hour later each make a run of their own.
    ASSERT_EQ(report->runs.size(), 3u);
    EXPECT_FALSE(report->runs[0].framed);
    EXPECT_EQ(report->runs[0].outcome, "success with a restart needed (exit code 1)");
    EXPECT_EQ(report->runs[0].restarts.size(), 1u);
    EXPECT_EQ(report->runs[2].script, "t.inf");
}

// One item's restart work across runs: recorded by an uninstallation, withdrawn by a reinstallation,
// the others refused, left to the system's queue, or carried out at boot. A withdrawal is written as an
// error so that the log keeps it, but it fails no run.
TEST(LogReport, RestartWorkPerItemAcrossRuns)
{
    const std::string lines =
        "12/13/2026 03:00:00 PM [{APP}] -- ..Successfully created entry C:\\P\\a.dll=0 under section [{APP}] "
        "in file C:\\T\\{G}.ini\r\n"
        "12/13/2026 03:00:00 PM [{APP}] -- ..Successfully created entry C:\\P\\dir=x\\f.dll=1 under section "
        "[{APP}] in file C:\\T\\{G}.ini\r\n"
        "12/13/2026 03:00:00 PM [{APP}] -- ..Successfully created entry C:\\P\\tool.exe=2:ab,/x under "
        "section "
        "[{APP}] in file C:\\T\\{G}.ini\r\n"
        "12/13/2026 03:00:00 PM [{APP}] -- (Error) ..Could not create entry tool.exe=2,/q under section "
        "[{APP}] "
        "in file C:\\T\\{G}.ini: a program to run after the restart must be named by its full path\r\n"
        "12/13/2026 04:00:00 PM [{APP}] -- (Error) ..Withdrawing entry C:\\P\\A.DLL=0 from section [{APP}]: "
        "it would delete the installed item C:\\P\\a.dll\r\n"
        "12/13/2026 04:00:00 PM [{APP}] -- (Error) ..C:\\P\\old\\x.sys could not be deleted now: the system "
        "deletes it at the next restart (PendingFileRenameOperations)\r\n"
        "12/13/2026 04:00:00 PM [{APP}] -- ..Deleting entry C:\\P\\dir=x\\f.dll from section [{APP}]\r\n"
        "12/13/2026 05:00:00 PM -- In CCleanUp::CleanUp()\r\n"
        "12/13/2026 05:00:00 PM -- ..Processing section entry: C:\\P\\tool.exe=2:ab,/x\r\n"
        "12/13/2026 05:00:00 PM -- (Error) ..C:\\P\\tool.exe is not run: C:\\P lies behind the link "
        "C:\\Q\r\n"
        "12/13/2026 05:00:00 PM -- ..Deleting entry C:\\P\\tool.exe from section [{APP}]\r\n"
        "12/13/2026 05:00:01 PM -- CCleanUp::CleanUp() returns 0\r\n";
    // An entry's value is taken after its last '=', so C:\P\dir=x\f.dll keeps its own '='. A
    // withdrawal matches C:\P\A.DLL to C:\P\a.dll without regard to case. Deleting an entry
    // outside cleanup withdraws it as "section [{APP}] cleared". In the cleanup run, the
    // Processing line marks tool.exe as carried out, and its later deletion adds no event.
    const std::unique_ptr<VnLogReport> report = ReadLogReport(One("VnInst/Cleanup000.log", lines));
    using Step = VnRestartStep;
    const struct
    {
        const char* item;
        std::vector<std::pair<Step, std::string>> events;
    } expected[] = {
        {"C:\\P\\a.dll",
         {{Step::Queued, "0, section [{APP}]"},
          {Step::Withdrawn, "it would delete the installed item C:\\P\\a.dll"}}},
        {"C:\\P\\dir=x\\f.dll",
         {{Step::Queued, "1, section [{APP}]"}, {Step::Withdrawn, "section [{APP}] cleared"}}},
        {"C:\\P\\tool.exe",
         {{Step::Queued, "2:ab,/x, section [{APP}]"},
          {Step::CarriedOut, "2:ab,/x"},
          {Step::Refused, "C:\\P lies behind the link C:\\Q"}}},
        {"tool.exe", {{Step::Refused, "a program to run after the restart must be named by its full path"}}},
        {"C:\\P\\old\\x.sys", {{Step::QueuedBySystem, ""}}},
    };
    // Items are listed in the order they are first met, each with its events in log order. The
    // relative tool.exe is an item of its own.
    ASSERT_EQ(report->restartWork.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const VnRestartItem& item = report->restartWork[i];
        EXPECT_EQ(item.item, expected[i].item);
        ASSERT_EQ(item.events.size(), expected[i].events.size()) << item.item;
        for (size_t e = 0; e < item.events.size(); ++e) {
            EXPECT_EQ(item.events[e].step, expected[i].events[e].first) << item.item << " " << e;
            EXPECT_EQ(item.events[e].detail, expected[i].events[e].second) << item.item << " " << e;
        }
    }
    // The withdrawal, an hour after the queueing, falls in another run, and its (Error) line
    // leaves that run with no errors.
    const VnRestartEvent& withdrawn = report->restartWork[0].events[1];
    EXPECT_NE(report->restartWork[0].events[0].run, withdrawn.run);
    EXPECT_TRUE(report->runs[withdrawn.run].errors.empty());
}

TEST(ExitCodes, EveryCodeHasWordsAndTheDocumentationShowsTheTable)
{
    // Every row of kVnExitCodes must give its own words back.
    for (const VnExitCodeRow& row : kVnExitCodes)
        EXPECT_EQ(VnExitCodeMeaning(row.code), row.meaning);
    // 1314's words carry its system error name, 0xC0000005 reads as a crash, and 1314's action is
    // Report.
    EXPECT_NE(VnExitCodeMeaning(1314).find("ERROR_PRIVILEGE_NOT_HELD"), std::string::npos);
    EXPECT_NE(VnExitCodeMeaning(0xC0000005).find("crashed"), std::string::npos);
    EXPECT_EQ(VnExitCodeAction(1314), VnExitAction::Report);

    std::ifstream doc(std::string(VN_SOURCE_DIR) + "/docs/exit-codes.md");
    std::stringstream text;
    text << doc.rdbuf();
    // The Markdown table must appear verbatim in the document.
    EXPECT_NE(text.str().find(VnExitCodeTableMarkdown()), std::string::npos)
        << "docs/exit-codes.md must hold the table `vnlog --exit-codes` prints";
}

} // namespace
