/*
 * Writes text to standard error, skipping a missing handle and ignoring write errors.
 */
#include "platform/StandardError.h"

#include <windows.h>

void VnWriteStandardError(std::string_view text)
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (!error || error == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
