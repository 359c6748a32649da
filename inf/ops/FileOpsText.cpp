/*
 * Parses the script's version, name, path and directory-ID fields. ReadNumber is the shared digit
 * reader: version parsing keeps its saturated value, while the two directory-ID readers reject any
 * number it flags as overflowing.
 */
#include "inf/ops/FileOpsText.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint32_t kMaxPart = std::numeric_limits<uint32_t>::max();

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a run of digits at pos, saturating at 32 bits; false when there is none.
bool ReadNumber(std::string_view text, size_t& pos, uint32_t* value, bool* overflow = nullptr)
{
    if (pos >= text.size() || !IsDigit(text[pos]))
        return false;
    uint64_t total = 0;
    // The total is capped at one past the 32-bit maximum at every digit, so it cannot overflow 64
    // bits; "4294967296" gives 4294967295 with overflow set.
    for (; pos < text.size() && IsDigit(text[pos]); ++pos)
        total =
            std::min<uint64_t>(total * 10 + static_cast<uint64_t>(text[pos] - '0'), uint64_t{kMaxPart} + 1);
    *value = total > kMaxPart ? kMaxPart : static_cast<uint32_t>(total);
    if (overflow)
        *overflow = total > kMaxPart;
    return true;
}

} // namespace

VnVersionParts VnParseVersion(std::string_view text)
{
    VnVersionParts version;
    size_t pos = 0;
    for (int k = 0; k < 4; ++k) {
        // Each part after the first must follow a ','; "7,x,3" stops at "x" and reads as 7,0,0,0.
        if (k > 0 && (pos >= text.size() || text[pos++] != ','))
            break;
        if (!ReadNumber(text, pos, &version.part[k]))
            break;
    }
    return version;
}

void VnVersionWeights(std::string_view a, int* weightA, std::string_view b, int* weightB)
{
    *weightA = 0;
    *weightB = 0;
    if (a.empty() || b.empty()) {
        *weightA = a.empty() ? 0 : 1;
        *weightB = b.empty() ? 0 : 1;
        return;
    }
    VnVersionParts left = VnParseVersion(a);
    VnVersionParts right = VnParseVersion(b);
    int weight = 1;
    // Weights run from 1 for part 3 up to 1000 for part 0, and each side gains a weight where its
    // part is at least the other's: "1,2,0,0" against "1,1,9,9" gives 1100 against 1011.
    for (int k = 3; k >= 0; --k, weight *= 10) {
        if (left.part[k] >= right.part[k])
            *weightA += weight;
        if (right.part[k] >= left.part[k])
            *weightB += weight;
    }
}

std::string_view VnFileStem(std::string_view name)
{
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool VnIsPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:") == std::string_view::npos;
}

bool VnIsTargetFileForm(std::string_view destination)
{
    // "a.dll" passes because index 1 is '.'; "abc" is too short.
    return destination.size() > 3 && destination[destination.size() - 4] == '.';
}

bool VnIsFullPath(std::string_view path)
{
    bool drive = path.size() >= 3 &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                 path[1] == ':' && path[2] == '\\';
    return drive || (path.size() > 2 && path[0] == '\\' && path[1] == '\\');
}

bool VnParseDirectoryId(std::string_view text, uint32_t* id)
{
    size_t pos = 0;
    uint32_t value = 0;
    bool overflow = false;
    // Unlike VnReadDirectoryIdKey, trailing characters fail here, so "49000abc" is refused.
    if (!ReadNumber(text, pos, &value, &overflow) || overflow || pos != text.size())
        return false;
    *id = value;
    return true;
}

bool VnReadDirectoryIdKey(std::string_view text, uint32_t* id)
{
    size_t pos = 0;
    uint32_t value = 0;
    bool overflow = false;
    if (!ReadNumber(text, pos, &value, &overflow) || overflow)
        return false;
    *id = value;
    return true;
}
