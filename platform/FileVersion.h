#pragma once
#include <string>

// "%u,%u,%u,%u" of the file's fixed version; empty when it has none.
std::string ReadFileVersionText(const char* path);
