#pragma once
// Every rule vnlint reports by, with what it finds: the names "vnlint: ignore" comments may give and the
// rule list of SARIF output. Windows-free.
#include <span>
#include <string_view>

struct VnRule
{
    std::string_view name;
    // One sentence for people, without a final period.
    std::string_view summary;
};

std::span<const VnRule> VnRules();
// Null for a name no rule has (exact, lower case).
const VnRule* VnFindRule(std::string_view name);
