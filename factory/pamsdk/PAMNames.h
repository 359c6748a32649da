#pragma once
// Resource names: UTF-16 in the package, UTF-8 on a build server, and the check that a name may be
// written below an output folder. Free of <windows.h>.
#include <optional>
#include <string>
#include <string_view>

namespace Brenx::Internal {

// Null for text that is not well-formed (an unpaired surrogate, a bad UTF-8 sequence).
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// True when the name is a relative path of plain components, as cabinet member names must be: it can
// only make files below the folder it is extracted into.
bool StaysInsideFolder(std::u16string_view name);

} // namespace Brenx::Internal
