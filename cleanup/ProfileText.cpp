/*
 * Takes apart and rebuilds private-profile text in memory: ParseList splits a list file into
 * sections of trimmed keys, WriteList turns them back into CR LF text, and SectionLines hands a
 * section back as NUL-ended lines. ApplyChanges splits each line with SplitEntry, finds items by
 * their folded form and sets, appends or withdraws them, and JoinLines packs the result.
 * ItemReadsBack checks an item against SplitEntry by joining and splitting it again.
 */
#include "cleanup/ProfileText.h"

#include <algorithm>
#include <unordered_map>

namespace VnProfileText {
namespace {

bool IsProfileSpace(char c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x1a || c == ' ';
}

std::string_view TrimmedFront(std::string_view text)
{
    while (!text.empty() && IsProfileSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view TrimmedBack(std::string_view text)
{
    while (!text.empty() && IsProfileSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The profile functions keep names and values as C strings.
std::string_view UpToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// A key of a trimmed line: the name before its first '=' and the value after it, without the white
// space around that '='.
std::string KeyOf(std::string_view line)
{
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::string(UpToNul(line));
    // The line comes already trimmed at both ends, so only the name's back and the value's front
    // need trimming: "a = b" gives "a=b"; each part stops at an embedded NUL.
    std::string key(UpToNul(TrimmedBack(line.substr(0, equals))));
    key += '=';
    key += UpToNul(TrimmedFront(line.substr(equals + 1)));
    return key;
}

bool IsKindThatEnds(std::string_view rest)
{
    return rest.empty() || rest == "0" || rest == "1" || rest == "2" || rest.substr(0, 2) == "2," ||
           rest.substr(0, 2) == "2:";
}

} // namespace

Entry SplitEntry(std::string_view line)
{
    const size_t first = line.find('=');
    if (first == std::string_view::npos)
        return {line, std::nullopt};
    // Each '=' is tried in turn: in "C:\a=b=1" the rest after the first is "b=1", not a kind, but
    // after the second it is "1", so the item is "C:\a=b". "x=y" has no such '=' and splits at its
    // first.
    for (size_t equals = first; equals != std::string_view::npos; equals = line.find('=', equals + 1))
        if (IsKindThatEnds(line.substr(equals + 1)))
            return {line.substr(0, equals), line.substr(equals + 1)};
    return {line.substr(0, first), line.substr(first + 1)};
}

bool ItemReadsBack(std::string_view item, std::string_view value)
{
    std::string line(item);
    line += '=';
    line += value;
    const Entry entry = SplitEntry(line);
    // Item "a" with value "x=1" joins to "a=x=1", which splits as "a=x" and "1", so it does not
    // read back.
    return entry.key == item && entry.value == value;
}

std::vector<std::string> ApplyChanges(std::string_view sectionLines, const std::vector<Change>& changes,
                                      FoldItem fold)
{
    // Lines by position, and the positions of each item (a hand-edited file may repeat one); a
    // withdrawn line becomes empty and is left out at the end.
    std::vector<std::string> lines;
    std::unordered_map<std::string, std::vector<size_t>> where;
    auto place = [&](std::string_view item, std::string line) {
        where[fold(item)].push_back(lines.size());
        lines.push_back(std::move(line));
    };
    ForEachString(sectionLines, [&](std::string_view line) {
        const Entry entry = SplitEntry(line);
        // A line without '=' gets one appended so it reads as an item with an empty kind: "foo"
        // becomes "foo=".
        place(entry.key, entry.value ? std::string(line) : std::string(line) + "=");
        return true;
    });
    for (const Change& change : changes) {
        const auto found = where.find(fold(change.item));
        if (found == where.end()) {
            if (change.value)
                place(change.item, change.item + "=" + *change.value);
        } else if (change.value) {
            // Only the item's first line is rewritten, keeping the item as spelled there; later
            // lines of the same item stay.
            std::string& line = lines[found->second.front()];
            line = std::string(SplitEntry(line).key) + "=" + *change.value;
        } else {
            // Every line of the item is cleared and its entry forgotten, so a later change to it
            // in the same call appends a new line.
            for (size_t at : found->second)
                lines[at].clear();
            where.erase(found);
        }
    }
    // No kept line is empty, since each placed line holds '=', so only withdrawn lines go.
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string buffer;
    for (const std::string& line : lines) {
        buffer += line;
        buffer += '\0';
    }
    buffer += '\0';
    return buffer;
}

std::vector<ListSection> ParseList(std::string_view text)
{
    // The first, unnamed section collects keys before any "[name]"; WriteList writes no header for
    // it.
    std::vector<ListSection> sections(1);
    while (!text.empty()) {
        const size_t end = std::min(text.find_first_of("\r\n"), text.size());
        const std::string_view line = TrimmedBack(TrimmedFront(text.substr(0, end)));
        const size_t next = text.find_first_not_of("\r\n", end);
        text.remove_prefix(next == std::string_view::npos ? text.size() : next);
        if (line.empty())
            continue;
        // A '[' line without any ']' falls through as a key; the name runs to the last ']', so
        // "[a]b]" names "a]b".
        const size_t close = line.front() == '[' ? line.rfind(']') : std::string_view::npos;
        if (close != std::string_view::npos) {
            const std::string_view name = TrimmedBack(TrimmedFront(line.substr(1, close - 1)));
            sections.push_back({std::string(UpToNul(name)), {}});
            continue;
        }
        std::vector<std::string>& keys = sections.back().keys;
        // A key without a name follows only one with a name, as the profile functions load them.
        if (line.front() == '=' && !keys.empty() && keys.back().starts_with('='))
            continue;
        keys.push_back(KeyOf(line));
    }
    return sections;
}

std::string WriteList(const std::vector<ListSection>& sections)
{
    // The size is counted first so the text is built in one allocation: 4 for "[", "]" and CR LF,
    // 2 for each key's CR LF.
    size_t size = 0;
    for (const ListSection& section : sections) {
        size += section.name.size() + 4;
        for (const std::string& key : section.keys)
            size += key.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const ListSection& section : sections) {
        if (!section.name.empty()) {
            text += '[';
            text += section.name;
            text += "]\r\n";
        }
        for (const std::string& key : section.keys) {
            text += key;
            text += "\r\n";
        }
    }
    return text;
}

std::string SectionLines(const ListSection& section)
{
    std::string lines;
    for (const std::string& key : section.keys)
        if (!key.empty() && key.front() != ';') {
            lines += key;
            lines += '\0';
        }
    // Unlike JoinLines no final NUL is added, so an empty or all-comment section gives "".
    return lines;
}

std::vector<std::string> KeysOf(std::string_view lines)
{
    std::vector<std::string> keys;
    ForEachString(lines, [&](std::string_view line) {
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos)
            keys.push_back(std::string(TrimmedFront(line.substr(0, equals))) + "=" +
                           std::string(TrimmedFront(line.substr(equals + 1))));
        return true;
    });
    return keys;
}

} // namespace VnProfileText
