#pragma once
// The text of log files as vnlog shows it: UTF-8, whatever the file was written in. Free of
// <windows.h>.
#include <cstdint>
#include <string>
#include <string_view>

// The installer log is in the system's ANSI code page; Windows-1252 is taken for it.
std::string AnsiToUtf8(std::string_view bytes);
// The framework's files are UTF-16LE with a byte-order mark (skipped here); a lone surrogate and an
// odd last byte become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);
// True when bytes start with the UTF-16LE byte-order mark.
bool HasUtf16LeMark(std::string_view bytes);
// True when the bytes cannot be a text log: NUL bytes (outside UTF-16) or many control characters.
bool LooksBinary(std::string_view bytes);
