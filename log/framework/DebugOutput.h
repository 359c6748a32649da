#pragma once

namespace Basalt {
// Sends text to the debugger output (OutputDebugStringW); host builds write it to standard error.
void WriteDebugOutput(const wchar_t* text);
} // namespace Basalt
