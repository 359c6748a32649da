#pragma once
// Paths and messages between the build server's UTF-8 and the loader's wide text.
#include <string>

namespace VnPam {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

} // namespace VnPam
