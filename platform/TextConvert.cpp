/*
 * Converts text between a code page and UTF-16 with two calls to the Win32 conversion function:
 * the first, with no buffer, asks for the output length, and the second fills a string of exactly
 * that size. The Try functions report failure as an empty optional, with the last error set by
 * Windows or by FitsInt. The plain functions turn that failure into empty text.
 */
#include "platform/TextConvert.h"

#include <climits>

namespace {

// The conversion functions count in int; a longer view is refused rather than cut short.
bool FitsInt(size_t length)
{
    if (length <= static_cast<size_t>(INT_MAX))
        return true;
    // No Windows call ran here, so this sets the error that callers of the Try functions read
    // through GetLastError.
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

} // namespace

std::optional<std::wstring> VnTryToWide(std::string_view text, UINT codePage, DWORD flags)
{
    if (text.empty())
        return std::wstring();
    if (!FitsInt(text.size()))
        return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int chars = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    // Text that is not empty never converts to zero units, so zero or less here means the
    // conversion failed.
    if (chars <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    // If the second call writes a different count than the first one reported, this counts as
    // failure rather than returning a padded string.
    if (MultiByteToWideChar(codePage, flags, text.data(), length, wide.data(), chars) != chars)
        return std::nullopt;
    return wide;
}

std::optional<std::string> VnTryFromWide(std::wstring_view text, UINT codePage, DWORD flags)
{
    if (text.empty())
        return std::string();
    if (!FitsInt(text.size()))
        return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::nullopt;
    std::string narrow(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(codePage, flags, text.data(), length, narrow.data(), bytes, nullptr, nullptr) !=
        bytes)
        return std::nullopt;
    return narrow;
}

std::wstring VnToWide(std::string_view text, UINT codePage, DWORD flags)
{
    return VnTryToWide(text, codePage, flags).value_or(std::wstring());
}

std::string VnFromWide(std::wstring_view text, UINT codePage, DWORD flags)
{
    return VnTryFromWide(text, codePage, flags).value_or(std::string());
}
