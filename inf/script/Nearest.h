#pragma once
// The known name a misspelt one most likely meant, for "did you mean" hints. Windows-free.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The candidate with the fewest single-character edits from text (without regard to case), when the
// edits are few enough to be a slip: at most a third of the candidate's length, and at least one. Of
// equally near ones, one the text abbreviates wins, then the first.
std::optional<std::string> VnNearestName(std::string_view text, const std::vector<std::string>& candidates);
