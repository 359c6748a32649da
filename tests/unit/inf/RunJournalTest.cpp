// What a failed run takes back: each file or folder once, whatever case its lines spell it in, and a
// file the run created is never also taken for one it replaced.
#include "inf/RunJournal.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<VnJournalKind, std::string>> Undo(const CVnRunJournal& journal)
{
    std::vector<std::pair<VnJournalKind, std::string>> entries;
    for (const VnJournalEntry& entry : journal.UndoOrder())
        entries.emplace_back(entry.kind, entry.name);
    return entries;
}

TEST(RunJournal, EachItemIsTakenBackOnceWhateverItsCase)
{
    CVnRunJournal journal;
    journal.FolderCreated("C:\\App");
    journal.FileCreated("C:\\App\\a.dll");
    journal.FileCreated("c:\\app\\A.DLL");
    journal.FileReplaced("C:\\APP\\a.dll");
    journal.FileReplaced("C:\\App\\b.dll");
    journal.FileReplaced("C:\\App\\B.dll");
    journal.FolderCreated("c:\\APP");
    // A folder and a file of one name are two items; a character beyond ASCII does not fold.
    journal.FileCreated("C:\\App");
    journal.FileCreated("C:\\App\\\xC9.dll");
    journal.FileCreated("C:\\App\\\xE9.dll");
    CVnRunJournal child;
    child.FileCreated("C:\\APP\\A.dll");
    child.FileCreated("C:\\App\\c.dll");
    journal.Append(child);
    journal.FileCreated("C:\\app\\C.DLL");
    const std::vector<std::pair<VnJournalKind, std::string>> expected = {
        {VnJournalKind::FileCreated, "C:\\App\\c.dll"},    {VnJournalKind::FileCreated, "C:\\APP\\A.dll"},
        {VnJournalKind::FileCreated, "C:\\App\\\xE9.dll"}, {VnJournalKind::FileCreated, "C:\\App\\\xC9.dll"},
        {VnJournalKind::FileCreated, "C:\\App"},           {VnJournalKind::FileReplaced, "C:\\App\\b.dll"},
        {VnJournalKind::FileCreated, "C:\\App\\a.dll"},    {VnJournalKind::FolderCreated, "C:\\App"},
    };
    EXPECT_EQ(Undo(journal), expected);
}

} // namespace
