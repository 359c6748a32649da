#pragma once
#include "cleanup/ProfileText.h"
#include "log/Logger.h"
#include "platform/Handles.h"

#include <windows.h>

#include <string>
#include <optional>
#include <utility>
#include <unordered_map>
#include <vector>

// List files as the private-profile functions see them.
namespace VnProfileFile {

// The whole text of a section, or the section names, as NUL-terminated strings: 0,
// ERROR_NOT_ENOUGH_MEMORY, or ERROR_MORE_DATA for text beyond any real list.
DWORD ReadSection(const std::string& file, const std::string& section, std::string& lines);
DWORD ReadSectionNames(const std::string& file, std::string& names);

// Writes what the platform keeps cached of the file and forgets it, so that later reads see the
// file as it is on disk after a move, a replacement or a deletion.
void Forget(const std::string& file);

// Every section of a list file, read once, with its lines: as GetPrivateProfileSectionNames lists
// them and GetPrivateProfileSection hands them back (a name given twice reads as its first section),
// at a cost that grows with the file. No sections when there is no file; 0 or the error.
//
// A list a hand edit saved in UTF-16 is read in the system's code page. Lines with text that code page
// lacks (and every line of a section whose name has such text) cannot be carried out by name: they
// are left out, each named in the log, and the list as it was is kept beside it under
// "<list>.unreadable" (a number added when another copy has that name) for support to act on. Where
// that copy cannot be made the list is not read (its error).
DWORD ReadList(const std::string& file, std::vector<std::pair<std::string, std::string>>& sections,
               const CLogger& log = CLogger());

// The fold under which items and section names are the same, as the private-profile functions
// compare them.
std::string FoldCase(std::string_view text);

} // namespace VnProfileFile

// A new version of a list file, read once, changed in memory and written once into a file beside it
// (the list's name followed by ".new", made anew by this process) that is then put in the list's
// place in one step: a kill at any moment leaves the whole old list or the whole new one. The text is
// taken apart and written as the private-profile functions do (ProfileText.h), so that they, older
// engines and the cleanup run read the same entries. The new file is written through a handle, which
// reports a short write, and flushed before it replaces the list. Lines of a UTF-16 list that the
// code page lacks are left out as ReadList leaves them, and the list is then written anew without
// them even when nothing else changes.
class CListFileRewrite
{
public:
    explicit CListFileRewrite(std::string file, CLogger log = CLogger());
    CListFileRewrite(const CListFileRewrite&) = delete;
    CListFileRewrite& operator=(const CListFileRewrite&) = delete;
    // Removes the new file unless it replaced the list.
    ~CListFileRewrite();

    // Makes the new file and reads the list, or starts from nothing when there is none yet. 0 or an
    // error.
    DWORD Begin();
    // The names of the sections, as GetPrivateProfileSectionNames lists them.
    std::vector<std::string> SectionNames() const;
    // The lines of a section as GetPrivateProfileSection hands them back: "" when there is none.
    std::string Lines(const std::string& section) const;
    // Applies the changes to one section (created at the end when it is new); 0, or ERROR_WRITE_FAULT
    // for lines that would not read back as they are.
    DWORD Change(const std::string& section, const std::vector<VnProfileText::Change>& changes);
    // Writes the new version and puts it in the list's place; 0 also when no section changed,
    // ERROR_DISK_FULL or ERROR_WRITE_FAULT when it could not be written whole (the list stays).
    DWORD Replace();

    const std::string& NewFile() const { return m_new; }

private:
    DWORD WriteNewFile(const std::string& text) const;
    DWORD RenameIntoPlace() const;
    static bool NoRoomLeft(const std::string& file);

    std::string m_file;
    std::string m_new;
    CLogger m_log;
    CHandle m_newHandle;
    // A byte order mark the list starts with, written back as it was.
    std::string m_mark;
    std::vector<VnProfileText::ListSection> m_sections;
    // Where each section is, by folded name: a hand-edited list may hold one twice.
    std::unordered_map<std::string, std::vector<size_t>> m_where;
    bool m_made = false;
    bool m_changed = false;
    bool m_replaced = false;
};
