#pragma once
#include <string_view>

// Writes text to the process's standard error when it has one (a deployment tool's log, a console);
// the engine is a windowed program, so there is often none, and then nothing is written.
void VnWriteStandardError(std::string_view text);
