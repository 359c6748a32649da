#include "cleanup/ProfileText.h"

namespace VnProfileText {

Entry SplitEntry(std::string_view line)
{
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return {line, std::nullopt};
    return {line.substr(0, equals), line.substr(equals + 1)};
}

} // namespace VnProfileText
