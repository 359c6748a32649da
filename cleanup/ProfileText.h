#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text the private-profile functions hand back, taken apart without <windows.h>: it comes
// from list files that any process may have written.
namespace VnProfileText {

// Calls visit(text) for every non-empty string of a buffer of NUL-terminated strings (section
// names or the lines of a section) while it returns true; false when a visit stopped the walk.
template <class Visit> bool ForEachString(std::string_view buffer, Visit visit)
{
    while (!buffer.empty()) {
        const size_t end = buffer.find('\0');
        const std::string_view text = buffer.substr(0, end);
        if (!text.empty() && !visit(text))
            return false;
        if (end == std::string_view::npos)
            break;
        buffer.remove_prefix(end + 1);
    }
    return true;
}

struct Entry
{
    std::string_view key;
    std::optional<std::string_view> value; // none for a line without '='
};

// Items are paths, and '=' is legal in a path; kinds are "0", "1", "2" and "2," or "2:<fingerprint>,"
// with arguments that may hold '=' too. The separator is the first '=' followed by a kind that ends
// the line or by "2," or "2:", or by nothing at all (an empty kind); a line with no such '=' splits
// at its first '='. ItemReadsBack tells which items a line cannot carry.
Entry SplitEntry(std::string_view line);

// True when the line item=value splits back into this item and value.
bool ItemReadsBack(std::string_view item, std::string_view value);

// One entry to set (with a value) or to withdraw (without one).
struct Change
{
    std::string item;
    std::optional<std::string> value;
};

// Items are compared without regard to case: two items are the same when they fold alike.
using FoldItem = std::string (*)(std::string_view);

// The lines of a section after the changes, in order, as the private-profile functions would
// leave them entry by entry: a set item keeps its line and the spelling it has there, a new one
// is appended, a withdrawn one goes. A line without '=' stays as an item with an empty kind.
std::vector<std::string> ApplyChanges(std::string_view sectionLines, const std::vector<Change>& changes,
                                      FoldItem fold);

// The lines of a section as one buffer of NUL-terminated strings with a final NUL.
std::string JoinLines(const std::vector<std::string>& lines);

// A list file taken apart as the private-profile functions take it: lines end at CR or LF and lose
// the white space at either end, blank ones are dropped; "[name]" (to the last ']') opens a
// section; any other line is a key, split at its first '=' with the white space around it dropped.
// Lines before the first section belong to one without a name. Parsed once and written once, a list
// of 100,000 sections costs what its size costs, where a private-profile call per section looks each
// one up from the start of the file.
struct ListSection
{
    std::string name;
    std::vector<std::string> keys; // "key=value", or "key" for a line without '='
};

std::vector<ListSection> ParseList(std::string_view text);

// The list as the private-profile functions write it: "[name]" and every key on a line of its own,
// each ended by CR LF.
std::string WriteList(const std::vector<ListSection>& sections);

// The lines of a section as GetPrivateProfileSection hands them back: comments (keys starting with
// ';') left out, each line followed by a NUL.
std::string SectionLines(const ListSection& section);

// The keys WritePrivateProfileSection leaves for a buffer of NUL-terminated lines: a line without
// '=' is dropped, the white space before the key and before the value goes.
std::vector<std::string> KeysOf(std::string_view lines);

} // namespace VnProfileText
