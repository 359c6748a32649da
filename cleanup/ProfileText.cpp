#include "cleanup/ProfileText.h"

#include <unordered_map>

namespace VnProfileText {
namespace {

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
        place(entry.key, entry.value ? std::string(line) : std::string(line) + "=");
        return true;
    });
    for (const Change& change : changes) {
        const auto found = where.find(fold(change.item));
        if (found == where.end()) {
            if (change.value)
                place(change.item, change.item + "=" + *change.value);
        } else if (change.value) {
            std::string& line = lines[found->second.front()];
            line = std::string(SplitEntry(line).key) + "=" + *change.value;
        } else {
            for (size_t at : found->second)
                lines[at].clear();
            where.erase(found);
        }
    }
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

} // namespace VnProfileText
