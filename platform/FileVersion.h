#pragma once
#include <string>

// The step at which reading a file's version resource stopped.
enum class VnVersionFailure
{
    None,
    Size,
    Info,
    Query,
};

// "%u,%u,%u,%u" of the file's fixed version; empty when it has none (a fixed part that is too short or
// lacks its signature is as good as none). failure, when given, names the step that failed, whose error
// GetLastError then holds.
std::string ReadFileVersionText(const char* path, VnVersionFailure* failure = nullptr);
