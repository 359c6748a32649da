// Free of <windows.h>: tests/native builds this too.
#include "log/framework/LogBuilder.h"

#include "log/framework/LogConfig.h"

#include <gtest/gtest.h>

namespace {

using namespace ETWLogging;

// Builds one fixed report in which level 4 shows as Error. The file path mixes both slash kinds,
// so the source field must cut the directory at whichever separator comes last.
SLogLineFields Report(uint32_t options)
{
    SLogLineFields f{};
    f.time = {2026, 12, 6, 17, 7, 9};
    f.level = 4;
    f.options = options;
    f.product = L"VnInst";
    f.processId = 812;
    f.threadId = 4410;
    f.file = L"C:\\src\\factory/pamsdk\\PamLoader.cpp";
    f.line = 321;
    f.function = L"Load";
    f.message = L"bad header";
    return f;
}

std::wstring Line(const SLogLineFields& f)
{
    std::wstring line;
    // BuildLine returns false for an unknown level, and EXPECT_TRUE records that as a failure
    // while still returning the line.
    EXPECT_TRUE(CDefaultLogBuilder::BuildLine(f, &line));
    return line;
}

TEST(LogLine, OptionalFieldsInTheirOrder)
{
    // Every line begins with the time in 12-hour form and the level name, and each field is closed
    // by a dollar sign.
    const std::wstring head = L"12/06/2026 05:07:09 PM$ -- (Error)$";
    const struct
    {
        uint32_t options;
        // Each option adds one field, always in the order product, process and thread, source,
        // then function. The debugger option alone adds nothing to the line, and 0x3D turns on all
        // four fields.
        const wchar_t* fields;
    } rows[] = {
        {0, L""},
        {kOptionDebugger, L""},
        {kOptionProduct, L" [VnInst]$"},
        {kOptionProcessThread, L" [PID:  812 TID: 4410]$"},
        {kOptionSource, L" [PamLoader.cpp:  321]$"},
        {kOptionFunction, L" [Load()]$"},
        {0x3D, L" [VnInst]$ [PID:  812 TID: 4410]$ [PamLoader.cpp:  321]$ [Load()]$"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Line(Report(row.options)), head + row.fields + L" bad header\r\n") << row.options;
}

TEST(LogLine, EmptyValuesLeaveTheirFieldsOut)
{
    // With 0x3C, the process and thread field stays. A path ending in a separator, an empty
    // product and an empty function each drop their field, and an empty message still leaves the
    // space before the line end.
    SLogLineFields f = Report(0x3C);
    f.product = L"";
    f.file = L"src\\";
    f.function = L"";
    f.message = L"";
    EXPECT_EQ(Line(f), L"12/06/2026 05:07:09 PM$ -- (Error)$ [PID:  812 TID: 4410]$ \r\n");
}

TEST(LogLine, LongValuesAreCutAndWideNumbersKept)
{
    const std::wstring function(50, L'f');
    // Product is cut to 15 characters, file name to 20 and function to 40. Process id, thread id
    // and line are padded to width 5 and kept whole when wider, as 1234567 shows.
    SLogLineFields f = Report(0x3C);
    f.product = L"ProductNameLongerThanFifteen";
    f.file = L"/src/AVeryLongSourceFileName.cpp";
    f.function = function;
    f.processId = 1234567;
    f.threadId = 4;
    f.line = 1234567;
    EXPECT_EQ(Line(f), L"12/06/2026 05:07:09 PM$ -- (Error)$ [ProductNameLong]$ [PID:1234567 TID:    4]$ "
                       L"[AVeryLongSourceFileN:1234567]$ [" +
                           std::wstring(40, L'f') + L"()]$ bad header\r\n");
}

TEST(LogLine, TwelveHourClock)
{
    const struct
    {
        uint16_t hour;
        const wchar_t* shown;
    } rows[] = {{0, L"12:07:09 AM"},  {1, L"01:07:09 AM"},  {11, L"11:07:09 AM"},
                {12, L"12:07:09 PM"}, {13, L"01:07:09 PM"}, {23, L"11:07:09 PM"}};
    for (const auto& row : rows) {
        SLogLineFields f = Report(0);
        // Hour 0 shows as 12 AM and hour 12 as 12 PM. Later hours drop by 12, so 13 becomes 01 PM.
        // The year is printed without padding.
        f.time = {987, 1, 2, row.hour, 7, 9};
        EXPECT_EQ(Line(f), std::wstring(L"01/02/987 ") + row.shown + L"$ -- (Error)$ bad header\r\n")
            << row.hour;
    }
}

TEST(LogLine, LevelNamesAndLineEnds)
{
    // Levels 1 to 6 map to these names, with both 3 and 6 shown as Information.
    const wchar_t* names[] = {L"Normal", L"Warning", L"Information", L"Error", L"Critical", L"Information"};
    for (uint32_t level = 1; level <= 6; ++level) {
        SLogLineFields f = Report(0);
        f.level = level;
        // A message already ending in a newline keeps that ending and gets no carriage return and
        // line feed appended.
        f.message = L"done\n";
        EXPECT_EQ(Line(f), std::wstring(L"12/06/2026 05:07:09 PM$ -- (") + names[level - 1] + L")$ done\n");
    }
    std::wstring line = L"untouched";
    // Levels outside 1 to 6 make BuildLine fail.
    for (uint32_t level : {0u, 7u, 0xFFFFFFFFu}) {
        SLogLineFields f = Report(0);
        f.level = level;
        EXPECT_FALSE(CDefaultLogBuilder::BuildLine(f, &line)) << level;
    }
    SLogLineFields f = Report(0);
    // Only a trailing line feed counts. A message ending in a lone carriage return still gets a
    // carriage return and line feed appended, and embedded line breaks pass through unchanged.
    f.message = L"two\r\nlines\r";
    EXPECT_EQ(Line(f), L"12/06/2026 05:07:09 PM$ -- (Error)$ two\r\nlines\r\r\n");
}

} // namespace
