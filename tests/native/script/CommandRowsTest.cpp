// The reference for script authors (docs/commands.md) against the command rows: the count it gives, the
// commands its headings name, and the commands it says take files of the working folder.
#include "inf/script/Commands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// VN_SOURCE_DIR names the source tree at build time. A missing file reads as an empty string,
// which the first test refuses.
std::string CommandsReference()
{
    std::ifstream file(std::string(VN_SOURCE_DIR) + "/docs/commands.md");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The names of "## a, b and c" headings.
std::set<std::string> HeadingNames(const std::string& reference)
{
    std::set<std::string> names;
    // The multiline flag lets ^ and $ match at each line, so every level-two heading in the file
    // counts, including any that names no command.
    const std::regex heading("^## (.+)$", std::regex::multiline);
    const std::regex name("[A-Za-z0-9]+");
    for (auto h = std::sregex_iterator(reference.begin(), reference.end(), heading);
         h != std::sregex_iterator(); ++h) {
        // Replacing " and " with ", " leaves the names as the alphanumeric runs: "## Copy, Move
        // and Delete" gives Copy, Move and Delete.
        const std::string text = std::regex_replace((*h)[1].str(), std::regex(" and "), ", ");
        for (auto n = std::sregex_iterator(text.begin(), text.end(), name); n != std::sregex_iterator(); ++n)
            names.insert(n->str());
    }
    return names;
}

// The commands written `so` in the part of the reference from its first `start` to the next `end`.
std::set<std::string> QuotedBetween(const std::string& reference, const std::string& start,
                                    const std::string& end)
{
    // When start or end is missing, the part is empty and so is the set. end is searched for from
    // start onward, so an earlier end does not count.
    const size_t from = reference.find(start);
    const size_t to = from == std::string::npos ? from : reference.find(end, from);
    const std::string part = to == std::string::npos ? std::string() : reference.substr(from, to - from);
    std::set<std::string> names;
    const std::regex quoted("`([A-Za-z0-9]+)`");
    for (auto q = std::sregex_iterator(part.begin(), part.end(), quoted); q != std::sregex_iterator(); ++q)
        names.insert((*q)[1].str());
    return names;
}

} // namespace

TEST(CommandRows, TheReferenceCountsAndNamesEveryRow)
{
    const std::string reference = CommandsReference();
    ASSERT_FALSE(reference.empty());
    std::smatch count;
    // The count is the number in the first "the N commands below" phrase.
    ASSERT_TRUE(std::regex_search(reference, count, std::regex("the (\\d+) commands below")));
    EXPECT_EQ(VnCommands().size(), std::stoul(count[1].str()));

    std::set<std::string> rows;
    for (const VnCommandInfo& row : VnCommands())
        rows.insert(row.name);
    // Names are compared as sets, so order does not matter, but a heading word that is not a
    // command fails the test.
    EXPECT_EQ(rows, HeadingNames(reference));
}

TEST(CommandRows, TheCommandsTakingKitFilesAreThoseTheReferenceSaysReadTheWorkingFolder)
{
    std::set<std::string> taking;
    for (const VnCommandInfo& row : VnCommands())
        if (row.takes != VnKitFiles::NoKitFile)
            taking.insert(row.name);
    // Commands whose takes is anything but NoKitFile must be exactly those quoted between
    // "*Working folder*" and the next "are its files".
    EXPECT_EQ(taking, QuotedBetween(CommandsReference(), "*Working folder*", "are its files"));
}

TEST(CommandRows, EachCommandIsFoundByItsNameWithoutRegardToCase)
{
    for (const VnCommandInfo& row : VnCommands()) {
        SCOPED_TRACE(row.name);
        // Each row is found again through its command value and, upper-cased, through its name.
        // Both lookups must return this very row, not an equal one.
        EXPECT_EQ(&row, &VnCommandRow(row.command));
        std::string upper = row.name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(&row, VnFindCommand(upper));
    }
    // A near-miss name is not found.
    EXPECT_EQ(nullptr, VnFindCommand("rencpy"));
}
