#pragma once
// Exit-code lists of "exe" lines: signed decimal numbers separated by '|'. Script text, so this
// stays free of <windows.h>.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VnExitCodeList
{
    std::vector<std::int32_t> codes;
    // Items that are not a 32-bit signed decimal number; they never match an exit code.
    std::vector<std::string> rejected;
};

// Empty items are skipped; blanks around an item are ignored.
VnExitCodeList VnParseExitCodeList(std::string_view text);
bool VnParseExitCode(std::string_view item, std::int32_t* code);
