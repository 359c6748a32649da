#pragma once
// The files vnlint reads and looks for.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The whole file; none when it cannot be read.
std::optional<std::string> VnReadFile(const std::filesystem::path& path);
// The file of the folder at a path the script writes with '\' (names compared without regard to case, as
// on Windows); none when there is none.
std::optional<std::filesystem::path> VnFindInFolder(const std::filesystem::path& folder,
                                                    std::string_view relativePath);
// The member names of the cabinet at path; none when it is no cabinet that can be read.
std::optional<std::vector<std::string>> VnCabinetMembers(const std::filesystem::path& path);
