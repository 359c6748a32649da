#pragma once
#include "cleanup/ProfileText.h"

#include <windows.h>

#include <string>
#include <optional>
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

// The fold under which items and section names are the same, as the private-profile functions
// compare them.
std::string FoldCase(std::string_view text);

} // namespace VnProfileFile

// A new version of a list file, built with the private-profile functions in a file beside it
// (the list's name followed by ".new") and put in the list's place in one step: a kill at any
// moment leaves the whole old list or the whole new one. The private-profile functions report no
// short write (a full disk leaves the new file cut short and they still answer TRUE), so the new
// file is read back from disk and must hold every section as intended before it replaces the list.
class CListFileRewrite
{
public:
    explicit CListFileRewrite(std::string file);
    CListFileRewrite(const CListFileRewrite&) = delete;
    CListFileRewrite& operator=(const CListFileRewrite&) = delete;
    // Removes the new file unless it replaced the list.
    ~CListFileRewrite();

    // Starts from a copy of the list, or from nothing when there is none yet. 0 or an error.
    DWORD Begin();
    // Applies the changes to one section (created at the end when it is new); 0 or an error.
    DWORD Change(const std::string& section, const std::vector<VnProfileText::Change>& changes);
    // Puts the new version in the list's place once it reads back whole; 0 also when no section
    // changed, ERROR_DISK_FULL or ERROR_WRITE_FAULT when the new file does not hold what was written
    // (the list stays).
    DWORD Replace();

    const std::string& NewFile() const { return m_new; }

private:
    DWORD VerifyNewFile() const;
    static bool NoRoomLeft(const std::string& file);

    std::string m_file;
    std::string m_new;
    // Every section of the new file by folded name, with the text written into it (none: as in the list).
    std::unordered_map<std::string, std::optional<std::string>> m_sections;
    bool m_changed = false;
    bool m_replaced = false;
};
