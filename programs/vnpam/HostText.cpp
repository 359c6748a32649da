/*
 * Converts between multibyte text and wide strings through the C library's current locale, one
 * character at a time, turning each unit that does not convert into '?' rather than failing.
 */
#include "programs/vnpam/HostText.h"

#include <climits>
#include <cwchar>

namespace VnPam {

// The program runs in the C.UTF-8 locale (main sets it); bytes that do not convert become '?'.
std::wstring Widen(const std::string& text)
{
    std::wstring out;
    std::mbstate_t state = {};
    const char* next = text.c_str();
    const char* end = next + text.size();
    while (next < end) {
        wchar_t c = 0;
        size_t used = std::mbrtowc(&c, next, end - next, &state);
        // Both an invalid sequence (-1) and one cut off at the end (-2) skip exactly one byte
        // after resetting the state, so a lone lead byte at the end becomes one '?'.
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
            out += L'?';
            state = {};
            ++next;
            continue;
        }
        out += c;
        // mbrtowc returns 0 for an embedded null character, which still took one byte; advancing
        // by 1 keeps the loop from stalling.
        next += used ? used : 1;
    }
    return out;
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    std::mbstate_t state = {};
    char bytes[MB_LEN_MAX];
    for (wchar_t c : text) {
        size_t used = std::wcrtomb(bytes, c, &state);
        // A wide character the locale cannot encode becomes one '?', and the shift state is reset.
        if (used == static_cast<size_t>(-1)) {
            out += '?';
            state = {};
            continue;
        }
        out.append(bytes, used);
    }
    return out;
}

} // namespace VnPam
