#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// The one way text moves between a code page and UTF-16. Lengths are the views' own: embedded zeros
// convert like any other character, and no terminator is added or expected. Empty text converts to
// empty text.

// Nothing when the text cannot be converted (for example invalid UTF-8 under MB_ERR_INVALID_CHARS);
// GetLastError() then tells why.
std::optional<std::wstring> VnTryToWide(std::string_view text, UINT codePage, DWORD flags = 0);
std::optional<std::string> VnTryFromWide(std::wstring_view text, UINT codePage, DWORD flags = 0);

// For callers to whom text that cannot be converted is as good as none: empty then.
std::wstring VnToWide(std::string_view text, UINT codePage, DWORD flags = 0);
std::string VnFromWide(std::wstring_view text, UINT codePage, DWORD flags = 0);
