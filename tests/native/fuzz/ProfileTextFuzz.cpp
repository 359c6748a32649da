#include "cleanup/ProfileText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Fold(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

} // namespace

// A section of a cleanup list any process may have written, as NUL-separated lines. Every line that
// splits is written back as the same item and kind, and the changes of its own items keep them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view lines(reinterpret_cast<const char*>(data), size);
    std::vector<VnProfileText::Change> changes;
    VnProfileText::ForEachString(lines, [&](std::string_view line) {
        const VnProfileText::Entry entry = VnProfileText::SplitEntry(line);
        if (entry.value && !VnProfileText::ItemReadsBack(entry.key, *entry.value))
            __builtin_trap();
        changes.push_back({std::string(entry.key), std::string(entry.value.value_or("0"))});
        return true;
    });
    const std::vector<std::string> after = VnProfileText::ApplyChanges(lines, changes, Fold);
    VnProfileText::JoinLines(after);
    return 0;
}
