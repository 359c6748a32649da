#include "inf/VariableText.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Script text: NUL-separated parts, the first the text to replace in, then name and value pairs. Each
// part is also read as a variable definition.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    for (size_t end = input.find('\0'); end != std::string_view::npos; end = input.find('\0')) {
        parts.push_back(input.substr(0, end));
        input.remove_prefix(end + 1);
    }
    parts.push_back(input);
    for (std::string_view part : parts) {
        VariableKindOf(part);
        VnRegistryVariable variable;
        const char* missing = nullptr;
        if (!ParseRegistryVariable(part, &variable, &missing) && !missing)
            __builtin_trap();
        EnvironmentNameOf(part);
        DefaultValueOf(part);
    }
    std::map<std::string, std::string> variables;
    for (size_t i = 1; i + 1 < parts.size(); i += 2)
        variables[std::string(parts[i])] = std::string(parts[i + 1]);
    const std::optional<std::string> replaced = ReplaceVariables(parts[0], variables);
    if (replaced && replaced->size() > ReplacementBound(parts[0], variables))
        __builtin_trap();
    return 0;
}
