#pragma once
#include <optional>
#include <string_view>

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

// Splits at the first '=' only: arguments of a program to run may hold '=' themselves.
Entry SplitEntry(std::string_view line);

} // namespace VnProfileText
