#pragma once
// JSON text for vnlint's machine-readable output.
#include <string>
#include <string_view>

// A JSON string literal of UTF-8 text, quotes included.
std::string VnJsonString(std::string_view utf8);
