#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Text rules of the "permissions" command's account entries ("<path>=2" and its parameter lines), read
// by the engine and by vnlint alike, so this stays free of <windows.h>.

// Parameter lines count only up to this line of the section (counting from 0).
constexpr size_t kVnLastPermissionParameterLine = 4;
// The sub-authorities a SUBAUTHORITY line may give.
constexpr size_t kVnMaxPermissionSubAuthorities = 8;

enum class VnPermissionKey
{
    // Any other key: the parameters end before its line.
    None,
    IdentifierAuthority,
    SubAuthority,
    Allowed,
    Denied,
};

// The parameter a line's key names, in any case.
VnPermissionKey VnPermissionParameterKey(std::string_view key);
// A number of a parameter line: decimal digits only, at most max. atoi would turn "abc" into 0 and give
// access to the null authority, and hexadecimal would be another account or mask than the one meant.
bool VnParsePermissionNumber(std::string_view text, uint32_t max, uint32_t* value);
