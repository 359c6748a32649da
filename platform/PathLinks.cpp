/*
 * Finds symbolic links and other reparse points among the folders of a path. FirstLevel skips the
 * drive or share root, and LevelEnds lists where each level below it ends. CheckLevels reads the
 * attributes of each prefix in turn and stops at the first one that cannot be read.
 * VnJudgePathLevels decides over that list and gives the first offending index, which CheckLevels
 * maps back to the prefix text. Both character widths share the templates through the Attributes
 * overloads.
 */
#include "platform/PathLinks.h"
#include "platform/StepClock.h"

#include <string_view>
#include <vector>

namespace {

DWORD Attributes(const char* path)
{
    return GetFileAttributesA(path);
}

DWORD Attributes(const wchar_t* path)
{
    return GetFileAttributesW(path);
}

template <class Char> bool IsSeparator(Char c)
{
    return c == Char('\\') || c == Char('/');
}

// Where the first level below the root begins: after "C:\", "\\server\share\", "\\?\C:\" or
// "\\?\UNC\server\share\"; 0 for a relative path.
template <class Char> size_t FirstLevel(std::basic_string_view<Char> path)
{
    size_t start = 0;
    const bool extended = path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
                          path[2] == Char('?') && IsSeparator(path[3]);
    if (extended)
        start = 4;
    std::basic_string_view<Char> rest = path.substr(start);
    int separators = 0;
    // This counts the separators to pass: one after a drive letter, three for "UNC\server\share\"
    // after "\\?\", and four for "\\server\share\" (the two leading ones included). For
    // "\\server\share\a" the loop ends past index 14 and returns 15; for "\\?\C:\x" it returns 7.
    if (rest.size() >= 2 && rest[1] == Char(':'))
        separators = 1;
    else if (extended && rest.size() >= 4 && (rest[0] == Char('U') || rest[0] == Char('u')) &&
             IsSeparator(rest[3]))
        separators = 3;
    else if (!extended && rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1]))
        separators = 4;
    size_t pos = start;
    for (int i = 0; i < separators; ++i) {
        while (pos < path.size() && !IsSeparator(path[pos]))
            ++pos;
        // A path that ends before its root is complete, such as "\\server\share", returns its full
        // length.
        if (pos == path.size())
            return path.size();
        ++pos;
    }
    return pos;
}

template <class Char> std::vector<size_t> LevelEnds(std::basic_string_view<Char> text)
{
    std::vector<size_t> ends;
    if (text.empty())
        return ends;
    for (size_t pos = FirstLevel(text); pos < text.size(); ++pos) {
        // For "C:\a\\b" the ends are 4 and 7: the second of two adjacent separators ends nothing.
        // The last level's end is added below unless the text ends in a separator.
        if (IsSeparator(text[pos]) && pos > 0 && !IsSeparator(text[pos - 1]))
            ends.push_back(pos);
    }
    if (!IsSeparator(text.back()))
        ends.push_back(text.size());
    return ends;
}

template <class Char> DWORD CheckLevels(const Char* path, bool itemToo, std::basic_string<Char>* offending)
{
    if (!path || !*path)
        return ERROR_SUCCESS;
    const std::basic_string<Char> text(path);
    const std::vector<size_t> ends = LevelEnds(std::basic_string_view<Char>(text));
    std::vector<DWORD> attributes;
    for (size_t end : ends) {
        attributes.push_back(Attributes(text.substr(0, end).c_str()));
        // A level whose attributes cannot be read ends the walk, and the levels below it are not
        // queried.
        if (attributes.back() == INVALID_FILE_ATTRIBUTES)
            break;
    }
    // The last level is the item only when the walk reached it.
    const bool reachedItem = attributes.size() == ends.size();
    size_t offendingLevel = 0;
    // When the walk stopped early, the last entry is that unreadable level rather than the item,
    // so no gathered level is left out of the judgement.
    const DWORD result = VnJudgePathLevels(attributes, itemToo || !reachedItem, offendingLevel);
    if (result != ERROR_SUCCESS && offending)
        *offending = text.substr(0, ends[offendingLevel]);
    return result;
}

} // namespace

DWORD VnJudgePathLevels(std::span<const DWORD> attributes, bool itemToo, size_t& offending)
{
    // Without itemToo the last entry, the item, is skipped. An empty list is judged over zero
    // levels and passes.
    const size_t judged = itemToo || attributes.empty() ? attributes.size() : attributes.size() - 1;
    for (size_t level = 0; level < judged; ++level) {
        // An unreadable level is taken as the end of the path, and the result is success whatever
        // came after it.
        if (attributes[level] == INVALID_FILE_ATTRIBUTES)
            return ERROR_SUCCESS;
        if (attributes[level] & FILE_ATTRIBUTE_REPARSE_POINT) {
            offending = level;
            return kVnErrorLinkInPath;
        }
    }
    return ERROR_SUCCESS;
}

size_t VnPathFirstLevel(std::wstring_view path)
{
    return FirstLevel(path);
}

std::vector<size_t> VnPathLevelEnds(std::wstring_view path)
{
    return LevelEnds(path);
}

DWORD VnCheckPathLevels(const char* path, bool itemToo, std::string* offending)
{
    CVnStepScope checking(VnStep::Checking);
    return CheckLevels(path, itemToo, offending);
}

DWORD VnCheckPathLevels(const wchar_t* path, bool itemToo, std::wstring* offending)
{
    CVnStepScope checking(VnStep::Checking);
    return CheckLevels(path, itemToo, offending);
}
