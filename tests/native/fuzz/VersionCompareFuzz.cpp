#include "platform/VersionCompare.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Two versions as a script and the registry give them: the first byte is the separator, a NUL parts
// the version to install from the installed one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char separator = static_cast<char>(data[0]);
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = input.find('\0');
    const std::string_view toInstall = input.substr(0, split);
    const std::string_view installed = split == std::string_view::npos ? input : input.substr(split + 1);
    std::string problem;
    const int order = CompareVersions(toInstall, installed, separator, &problem);
    if (order < VNVER_NOT_COMPARABLE || order > VNVER_INSTALLED_NEWER)
        __builtin_trap();
    // A version is never older or newer than itself.
    const int self = CompareVersions(toInstall, toInstall, separator);
    if (self != VNVER_EQUAL && self != VNVER_NOT_COMPARABLE)
        __builtin_trap();
    return 0;
}
