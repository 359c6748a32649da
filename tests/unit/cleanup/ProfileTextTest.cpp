/*
 * Tests the profile-text helpers without touching any file. They split a line into item and kind,
 * and tell whether an item would read back the same. They apply changes to a NUL-separated
 * section, and parse hand-edited list files and write them again the way the private-profile
 * functions do.
 */
#include "cleanup/ProfileText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using VnProfileText::Change;

struct SplitCase
{
    const char* line;
    const char* item;
    const char* kind; // nullptr: no '=' at all
};

// Items are paths that may hold '='; kinds are "0", "1", "2" and "2," or "2:<fingerprint>," with
// arguments.
const SplitCase kSplits[] = {
    {"C:\\a\\b.dll=0", "C:\\a\\b.dll", "0"},
    {"C:\\t.exe=2,/opt=a=b /q", "C:\\t.exe", "2,/opt=a=b /q"},
    {"C:\\dir=x\\f.dll=1", "C:\\dir=x\\f.dll", "1"},
    {"C:\\a=1\\b=0", "C:\\a=1\\b", "0"},
    {"C:\\a=1,x\\b=0", "C:\\a=1,x\\b", "0"},
    {"C:\\a=0=1", "C:\\a=0", "1"},
    {"C:\\r=un\\t.exe=2,/x=2,y", "C:\\r=un\\t.exe", "2,/x=2,y"},
    {"C:\\t.exe=2", "C:\\t.exe", "2"},
    // A program recorded with the fingerprint of what was checked.
    {"C:\\dir=2\\t.exe=2:0a1b:c2d3,/x=1", "C:\\dir=2\\t.exe", "2:0a1b:c2d3,/x=1"},
    {"C:\\bare=", "C:\\bare", ""},
    {"C:\\a=b\\c=", "C:\\a=b\\c", ""},
    {"C:\\x=3", "C:\\x", "3"},
    {"C:\\x=y=z", "C:\\x", "y=z"},
    {"C:\\bare", "C:\\bare", nullptr},
    {"=0", "", "0"},
};

// The split falls where the rest reads as a kind. For "C:\a=1\b=0", the text "1\b=0" is no kind,
// so the split moves on to the last '=' and gives kind "0". "C:\x=y=z" has no kind-shaped rest, so
// it splits at its first '=' and gives "y=z".
TEST(ProfileText, SplitsAtTheEqualsSignThatIntroducesAKind)
{
    for (const SplitCase& c : kSplits) {
        const VnProfileText::Entry entry = VnProfileText::SplitEntry(c.line);
        EXPECT_EQ(entry.key, c.item) << c.line;
        EXPECT_EQ(entry.value.value_or("<none>"), c.kind ? c.kind : "<none>") << c.line;
    }
}

// An item fails to read back when it holds "=2," that would be taken for a kind with arguments, as
// in "C:\x=2,y\z". "C:\x=1" is accepted here.
TEST(ProfileText, AnItemReadsBackUnlessItHoldsAnEqualsSignBeforeTheKindTwoAndAComma)
{
    EXPECT_TRUE(VnProfileText::ItemReadsBack("C:\\dir=x\\f.dll", "0"));
    EXPECT_TRUE(VnProfileText::ItemReadsBack("C:\\a=1,x\\b", "1"));
    EXPECT_TRUE(VnProfileText::ItemReadsBack("C:\\t.exe", "2,/a=2,b"));
    EXPECT_FALSE(VnProfileText::ItemReadsBack("C:\\x=2,y\\z", "0"));
    EXPECT_TRUE(VnProfileText::ItemReadsBack("C:\\x=1", "0"));
    EXPECT_TRUE(VnProfileText::ItemReadsBack("C:\\x=", "2,/a"));
    EXPECT_FALSE(VnProfileText::ItemReadsBack("C:\\a\\=2,", "1"));
}

// Upper-cases ASCII a-z only, giving the case-blind key by which ApplyChanges matches items.
std::string Fold(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

TEST(ProfileText, ChangesKeepTheSpellingAndPlaceOfAnItemAndAppendNewOnes)
{
    const char kSection[] = "C:\\A=0\0C:\\dir=x\\f=1\0bare line\0C:\\dup=0\0C:\\DUP=1\0";
    // The literal's own terminator is dropped, so the view ends with the last line's NUL.
    const std::string_view section(kSection, sizeof(kSection) - 1);
    // "c:\a" replaces C:\A's kind but keeps its spelling. "C:\NEW" updates the line "C:\new" that
    // an earlier change appended. "c:\dup" removes both DUP spellings, "C:\none" removes nothing,
    // and "bare line" is written back with '='.
    const std::vector<Change> changes = {
        {"c:\\a", "2,/q"},         {"C:\\new", "0"},           {"C:\\DIR=X\\F", std::nullopt},
        {"c:\\dup", std::nullopt}, {"C:\\none", std::nullopt}, {"C:\\NEW", "1"},
    };
    const std::vector<std::string> expected = {"C:\\A=2,/q", "bare line=", "C:\\new=1"};
    EXPECT_EQ(VnProfileText::ApplyChanges(section, changes, Fold), expected);
    EXPECT_TRUE(VnProfileText::ApplyChanges(std::string_view(), {{"C:\\x", std::nullopt}}, Fold).empty());
    const char kJoined[] = "C:\\A=2,/q\0bare line=\0C:\\new=1\0";
    // JoinLines ends every line with a NUL. The sizeof of the whole literal includes its
    // terminator, so the expected text ends in two NULs.
    EXPECT_EQ(VnProfileText::JoinLines(expected), std::string(kJoined, sizeof(kJoined)));
}

struct ListCase
{
    std::string_view text;
    std::string_view written; // as the private-profile functions write the list back
    std::string_view lines;   // of the section "{O}", as GetPrivateProfileSection hands them back
};

// Hand-edited lists: white space, comments, other line ends, keys before any section.
const ListCase kLists[] = {
    {"[{O}]\r\nC:\\o=0\r\n", "[{O}]\r\nC:\\o=0\r\n", std::string_view("C:\\o=0\0", 7)},
    {"[{O}]\nC:\\o=0\rC:\\p=1", "[{O}]\r\nC:\\o=0\r\nC:\\p=1\r\n",
     std::string_view("C:\\o=0\0C:\\p=1\0", 14)},
    {"  [ {O} ] ; note\r\n\r\n\t C:\\o \t= \t0 \x1a\r\n", "[{O}]\r\nC:\\o=0\r\n",
     std::string_view("C:\\o=0\0", 7)},
    {"loose=1\r\n[{O}]\r\n;c=1\r\nC:\\o\r\n", "loose=1\r\n[{O}]\r\n;c=1\r\nC:\\o\r\n",
     std::string_view("C:\\o\0", 5)},
    {"[{O}]\r\n=x\r\n=y\r\n[\r\n", "[{O}]\r\n=x\r\n[\r\n", std::string_view("=x\0[\0", 5)},
    {"[{A}]\r\n[{O}]]\r\n", "[{A}]\r\n[{O}]]\r\n", std::string_view()},
};

// The "[{O}]]" case names no section "{O}", so its lines stay empty. A repeated key ("=y") is not
// written back.
TEST(ProfileText, AListIsTakenApartAndWrittenAsThePrivateProfileFunctionsDo)
{
    for (const ListCase& c : kLists) {
        const std::vector<VnProfileText::ListSection> sections = VnProfileText::ParseList(c.text);
        EXPECT_EQ(VnProfileText::WriteList(sections), c.written) << c.text;
        std::string lines;
        for (const VnProfileText::ListSection& section : sections)
            if (section.name == "{O}")
                lines = VnProfileText::SectionLines(section);
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(ProfileText, LinesAreWrittenWithoutTheWhiteSpaceBeforeKeyAndValue)
{
    const char kLines[] = " C:\\a= 0\0no equals\0C:\\b =1\0";
    const std::vector<std::string> expected = {"C:\\a=0", "C:\\b =1"};
    // "no equals" is dropped. Space before the key and before the value goes, but space after the
    // key stays, as in "C:\b =1".
    EXPECT_EQ(VnProfileText::KeysOf(std::string_view(kLines, sizeof(kLines) - 1)), expected);
}

} // namespace
