// Free of <windows.h>: tests/native builds this too.
#include "log/framework/LogConfig.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace {

using namespace ETWLogging;

// Wraps a key-value map as a ConfigLookup that returns nullopt for a missing key. The map is
// captured by value, so the lookup does not depend on the argument's lifetime.
ConfigLookup File(std::map<std::wstring, std::wstring> values)
{
    return [values](const wchar_t* key) -> std::optional<std::wstring> {
        auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::wstring>(found->second);
    };
}

TEST(LogConfigNumber, AcceptsDecimalAndHexOnly)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Only decimal numbers and hex numbers with a 0x or 0X prefix are accepted. Surrounding blanks
    // are allowed, and leading zeros are read as decimal. Signs, inner spaces, trailing junk, bare
    // hex digits and non-ASCII digits are rejected. Values past the 64-bit range saturate at the
    // maximum instead of failing.
    const struct
    {
        const wchar_t* text;
        std::optional<uint64_t> value;
    } rows[] = {
        {L"16", 16},
        {L"0x10", 16},
        {L"0X1f", 31},
        {L" \t7 ", 7},
        {L"0", 0},
        {L"007", 7},
        {L"", {}},
        {L"0x", {}},
        {L"-1", {}},
        {L"+1", {}},
        {L"12a", {}},
        {L"1 2", {}},
        {L"0x1g", {}},
        {L"\x0661", {}}, // Arabic-Indic one
        {L"FF", {}},
        {L"99999999999999999999999", kMax},
        {L"0xFFFFFFFFFFFFFFFFF", kMax},
        {L"18446744073709551615", kMax},
        {L"18446744073709551614", kMax - 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ParseConfigNumber(row.text), row.value)
            << '"' << testing::PrintToString(std::wstring(row.text));
}

TEST(LogConfigSettings, DefaultsWhenNoFileHoldsAKey)
{
    // A null common lookup is accepted and treated as holding no keys.
    SLogSettings s = ResolveLogSettings(File({}), nullptr);
    EXPECT_TRUE(s.enable);
    EXPECT_EQ(s.maxSize, 0x40000u);
    EXPECT_EQ(s.maxEntries, 3u);
    EXPECT_EQ(s.severity, 3u);
    EXPECT_EQ(s.options, 0x10u);
}

TEST(LogConfigSettings, ValuesAreClampedToTheirBounds)
{
    // Each setting is clamped into its range: MaxSize from 0x40000 to 0xA00000, MaxEntries from 2
    // to 100 and Severity from 1 to 6. Options saturates at 0xFFFFFFFF, and text that does not
    // parse leaves the default. Large values clamp rather than wrap: 4294967298 is 2 past the
    // 32-bit range and would wrap to 2, yet MaxEntries becomes 100.
    const struct
    {
        const wchar_t* key;
        const wchar_t* text;
        uint32_t SLogSettings::*field;
        uint32_t expected;
    } rows[] = {
        {L"MaxSize", L"100", &SLogSettings::maxSize, 0x40000},
        {L"MaxSize", L"0", &SLogSettings::maxSize, 0x40000},
        {L"MaxSize", L"0x40000", &SLogSettings::maxSize, 0x40000},
        {L"MaxSize", L"0x40001", &SLogSettings::maxSize, 0x40001},
        {L"MaxSize", L"10485760", &SLogSettings::maxSize, 0xA00000},
        {L"MaxSize", L"10485761", &SLogSettings::maxSize, 0xA00000},
        {L"MaxSize", L"0x100000000", &SLogSettings::maxSize, 0xA00000},
        {L"MaxEntries", L"0", &SLogSettings::maxEntries, 2},
        {L"MaxEntries", L"1", &SLogSettings::maxEntries, 2},
        {L"MaxEntries", L"2", &SLogSettings::maxEntries, 2},
        {L"MaxEntries", L"100", &SLogSettings::maxEntries, 100},
        {L"MaxEntries", L"101", &SLogSettings::maxEntries, 100},
        {L"MaxEntries", L"4294967298", &SLogSettings::maxEntries, 100},
        {L"Severity", L"0", &SLogSettings::severity, 1},
        {L"Severity", L"1", &SLogSettings::severity, 1},
        {L"Severity", L"6", &SLogSettings::severity, 6},
        {L"Severity", L"7", &SLogSettings::severity, 6},
        {L"Severity", L"4294967297", &SLogSettings::severity, 6},
        {L"Options", L"0x3D", &SLogSettings::options, 0x3D},
        {L"Options", L"0", &SLogSettings::options, 0},
        {L"Options", L"0x1FFFFFFFF", &SLogSettings::options, 0xFFFFFFFF},
        {L"Options", L"sixteen", &SLogSettings::options, 0x10},
    };
    for (const auto& row : rows) {
        SLogSettings s = ResolveLogSettings(File({{row.key, row.text}}), nullptr);
        EXPECT_EQ(s.*row.field, row.expected) << testing::PrintToString(std::wstring(row.key)) << "="
                                              << testing::PrintToString(std::wstring(row.text));
    }
    // Enable turns off only for the number 0. Any other number, or text that does not parse,
    // leaves logging enabled.
    EXPECT_FALSE(ResolveLogSettings(File({{L"Enable", L"0"}}), nullptr).enable);
    EXPECT_TRUE(ResolveLogSettings(File({{L"Enable", L"2"}}), nullptr).enable);
    EXPECT_TRUE(ResolveLogSettings(File({{L"Enable", L"off"}}), nullptr).enable);
}

TEST(LogConfigSettings, ComponentFileComesFirstAndCommonFileFillsIn)
{
    // For each key, the component file wins when its value parses. A missing, empty or bad value
    // falls through to the common file. So the bad Severity gives 4, and the empty Enable lets the
    // common file's 0 turn logging off.
    auto component = File({{L"MaxEntries", L"5"}, {L"Severity", L"bad"}, {L"Enable", L""}});
    auto common =
        File({{L"MaxEntries", L"7"}, {L"Severity", L"4"}, {L"Enable", L"0"}, {L"Options", L"0x24"}});
    SLogSettings s = ResolveLogSettings(component, common);
    EXPECT_EQ(s.maxEntries, 5u);
    EXPECT_EQ(s.severity, 4u);
    EXPECT_FALSE(s.enable);
    EXPECT_EQ(s.options, 0x24u);
    EXPECT_EQ(s.maxSize, 0x40000u);
}

TEST(LogConfigRotation, ChoosesIndexAndWhetherToReplaceAndStore)
{
    SLogSettings settings; // 3 files of 0x40000 bytes
    const struct
    {
        // The stored index names the file written last. A file still below maxSize is appended to,
        // and a full one moves to the next index, wrapping to 0 after the last file. An index past
        // the last file restarts at 0. Any move both replaces the file and stores the new index.
        std::optional<uint64_t> stored;
        uint64_t size;
        SLogFileChoice expected;
    } rows[] = {
        {{}, 0, {0, false, false}},           // first write of a component
        {{}, 0x3FFFF, {0, false, false}},     // appends while below the limit
        {{}, 0x40000, {1, true, true}},       // full: the next file, anew
        {1, 10, {1, false, false}},           //
        {1, 0x40000, {2, true, true}},        //
        {2, 0x50000, {0, true, true}},        // wraps after the last file
        {3, 0, {0, true, true}},              // an index beyond the files starts over
        {0xFFFFFFFFFULL, 0, {0, true, true}}, //
    };
    for (const auto& row : rows) {
        bool asked = false;
        // Checks that the size is asked for the stored index, or for 0 when no index is stored.
        auto sizeOf = [&](uint32_t index) {
            asked = true;
            EXPECT_EQ(index, row.stored.value_or(0));
            return row.size;
        };
        SLogFileChoice choice = ChooseLogFile(row.stored, sizeOf, settings);
        const std::string what = testing::PrintToString(row.stored) + " size " + std::to_string(row.size);
        EXPECT_EQ(choice.index, row.expected.index) << what;
        EXPECT_EQ(choice.replace, row.expected.replace) << what;
        EXPECT_EQ(choice.storeIndex, row.expected.storeIndex) << what;
        // The size is read only when the stored index is below maxEntries, so an index past the
        // last file is reset without any size lookup.
        EXPECT_EQ(asked, row.stored.value_or(0) < settings.maxEntries) << what;
    }
}

} // namespace
