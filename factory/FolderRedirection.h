#pragma once
// Where a folder of the target machine lands inside a preparation's output folder. Free of
// <windows.h>: script paths are untrusted text.
#include <optional>
#include <string>
#include <string_view>

struct VnRedirection
{
    std::string path;
    // The rule's name in the log, e.g. "Program Files".
    const char* label;
};

// The first rule whose folder holds path (drive letter skipped, whole components, case ignored) maps it
// to outputFolder + its two-letter code + the rest of the path. The (x86) and common-files folders come
// before their parents; the program-files rules leave paths with a "\TEMP\" component alone. Nothing
// when no rule holds the path.
std::optional<VnRedirection> VnRedirectTargetPath(std::string_view path, std::string_view outputFolder,
                                                  bool oldTarget);
