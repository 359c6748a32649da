/*
 * Compares two versions part by part, reading both in step with a cursor that trims blanks and
 * parses each part as a 32-bit decimal. The first part that differs decides the order, and a fifth
 * part is never read. When the version to install runs out, at least three matching parts count as
 * equal; with fewer, the result is not comparable and a message says why.
 */
#include "platform/VersionCompare.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kMaxParts = 4;
constexpr int kMinParts = 3;

// One part of a version: the text up to the next separator.
class VersionParts
{
public:
    VersionParts(std::string_view text, char separator) : m_text(text), m_separator(separator) {}

    // This stays true one step past a trailing separator. So "1.2." yields an empty last part that
    // fails to parse rather than being skipped. Empty text has no parts at all.
    bool HasMore() const { return m_position <= m_text.size() && !m_text.empty(); }

    // False when the part is not a decimal number that fits in 32 bits.
    bool Next(uint32_t* value, std::string_view* part)
    {
        size_t end = m_text.find(m_separator, m_position);
        if (end == std::string_view::npos)
            end = m_text.size();
        *part = Trim(m_text.substr(m_position, end - m_position));
        m_position = end + 1;
        return Parse(*part, value);
    }

private:
    static std::string_view Trim(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    static bool Parse(std::string_view part, uint32_t* value)
    {
        if (part.empty())
            return false;
        uint64_t number = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
            number = number * 10 + static_cast<uint64_t>(c - '0');
            // The check runs after each digit, so the 64-bit sum can never overflow. For example,
            // "4294967296" fails at its last digit.
            if (number > UINT32_MAX)
                return false;
        }
        *value = static_cast<uint32_t>(number);
        return true;
    }

    std::string_view m_text;
    char m_separator;
    size_t m_position = 0;
};

void Tell(std::string* problem, const char* format, int number)
{
    if (!problem)
        return;
    char text[96] = {};
    snprintf(text, sizeof(text), format, number);
    *problem = text;
}

void TellBadPart(std::string* problem, std::string_view part)
{
    if (problem)
        *problem =
            "Version part '" + std::string(part) + "' is not a decimal number.  Cannot compare versions.";
}

} // namespace

int CompareVersions(std::string_view toInstall, std::string_view installed, char separator,
                    std::string* problem)
{
    if (problem)
        problem->clear();
    VersionParts wanted(toInstall, separator);
    VersionParts present(installed, separator);
    int parts = 0;
    for (; parts < kMaxParts && wanted.HasMore(); ++parts) {
        if (!present.HasMore()) {
            Tell(problem, "Registry does not have %d parts.  Cannot compare versions.", parts);
            return VNVER_NOT_COMPARABLE;
        }
        uint32_t wantedPart = 0;
        uint32_t presentPart = 0;
        std::string_view text;
        // Both sides write their part into the same view. Short-circuiting leaves the bad wanted
        // part there, and a bad installed part overwrites it, so the message names whichever part
        // failed.
        if (!wanted.Next(&wantedPart, &text) || !present.Next(&presentPart, &text)) {
            TellBadPart(problem, text);
            return VNVER_NOT_COMPARABLE;
        }
        if (presentPart != wantedPart)
            return presentPart > wantedPart ? VNVER_INSTALLED_NEWER : VNVER_INSTALLED_OLDER;
    }
    if (parts >= kMinParts)
        return VNVER_EQUAL;
    // This is reached only when the version to install ran out before three parts. Whether the
    // installed version still has parts decides which side the message blames.
    if (present.HasMore())
        Tell(problem, "Version number specified in inf does not contain at least %d parts", kMinParts);
    else
        Tell(problem, "Version in Registry does not have at least %d parts", kMinParts);
    return VNVER_NOT_COMPARABLE;
}
