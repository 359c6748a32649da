/*
 * Parses '|'-separated exit-code lists. VnParseExitCodeList splits the text and trims each item,
 * skips empty items, and passes the rest to VnParseExitCode, keeping numbers in codes and failures
 * as text in rejected, both in input order with duplicates kept.
 */
#include "inf/ops/ExitCodes.h"

#include <charconv>

namespace {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool VnParseExitCode(std::string_view item, std::int32_t* code)
{
    // from_chars takes no '+'; a leading one is still a plain decimal number.
    if (item.size() > 1 && item.front() == '+' && item[1] != '-')
        item.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value, 10);
    // Fails on text from_chars cannot read, on a value outside 32 bits ("2147483648"), on any
    // trailing character ("3x"), and on a bare "+" or "+-5", whose '+' is kept.
    if (error != std::errc() || end != item.data() + item.size() || item.empty())
        return false;
    *code = value;
    return true;
}

VnExitCodeList VnParseExitCodeList(std::string_view text)
{
    VnExitCodeList list;
    while (!text.empty()) {
        size_t bar = text.find('|');
        std::string_view item = Trim(text.substr(0, bar));
        // A trailing '|' leaves the rest empty and ends the loop; "0| 3010 ||abc" gives codes 0
        // and 3010 and rejects "abc".
        text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
        if (item.empty())
            continue;
        std::int32_t code = 0;
        if (VnParseExitCode(item, &code))
            list.codes.push_back(code);
        else
            list.rejected.emplace_back(item);
    }
    return list;
}
