/*
 * Reads a file's fixed version resource and formats it as four comma-separated numbers. When the
 * optional failure pointer is given, it records which of the three version calls stopped the read.
 * Failed keeps that call's error in GetLastError for the caller.
 */
#include "platform/FileVersion.h"
#include "platform/StepClock.h"

#include <windows.h>

#include <vector>

namespace {

std::string Failed(VnVersionFailure step, VnVersionFailure* failure)
{
    // The error is saved and set again so that GetLastError still gives the failing call's code
    // after the empty string is returned.
    const DWORD error = GetLastError();
    if (failure)
        *failure = step;
    SetLastError(error);
    return std::string();
}

} // namespace

std::string ReadFileVersionText(const char* path, VnVersionFailure* failure)
{
    CVnStepScope versions(VnStep::Versions);
    if (failure)
        *failure = VnVersionFailure::None;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0)
        return Failed(VnVersionFailure::Size, failure);
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path, 0, size, data.data()))
        return Failed(VnVersionFailure::Info, failure);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed ||
        fixedSize < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE)
        return Failed(VnVersionFailure::Query, failure);
    char text[64];
    // For example, dwFileVersionMS 0x00020003 and dwFileVersionLS 0x00040005 give "2,3,4,5". At
    // most 23 characters are written, which fits in 64.
    wsprintfA(text, "%u,%u,%u,%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}
