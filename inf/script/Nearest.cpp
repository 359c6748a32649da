/*
 * Picks, from a list of known names, the one a misspelt name most likely meant. Each candidate is
 * scored by an edit distance that ignores case and counts a swap of neighbours as one edit. A
 * candidate is accepted within a third of its length, and a tie goes to a candidate the text
 * abbreviates.
 */
#include "inf/script/Nearest.h"

#include <algorithm>
#include <numeric>

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Insertions, deletions and substitutions; a swap of neighbours counts as one.
size_t EditDistance(std::string_view a, std::string_view b)
{
    // Three rows of the distance table: before is row i-2 (needed for swaps), previous is row i-1
    // and current is row i. The swaps at the end of each pass rotate the rows, so previous ends as
    // the last row. Example: "ab" against "ba" gives 1.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        before.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

// An abbreviation keeps the letters it shortens in their order ("Win10" of "Windows10").
bool Abbreviates(std::string_view text, std::string_view candidate)
{
    size_t at = 0;
    for (char c : candidate)
        if (at < text.size() && Lower(text[at]) == Lower(c))
            ++at;
    return at == text.size();
}

} // namespace

std::optional<std::string> VnNearestName(std::string_view text, const std::vector<std::string>& candidates)
{
    std::optional<std::string> best;
    size_t bestDistance = 0;
    for (const std::string& candidate : candidates) {
        const size_t distance = EditDistance(text, candidate);
        // Example: "Install" has 7 letters and so allows 2 edits, so "Isntall", one swap, matches.
        // "HKLM" allows 1.
        const size_t allowed = std::max<size_t>(1, candidate.size() / 3);
        const bool closer =
            !best || distance < bestDistance ||
            (distance == bestDistance && Abbreviates(text, candidate) && !Abbreviates(text, *best));
        if (distance <= allowed && closer) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}
