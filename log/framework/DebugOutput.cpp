/*
 * Sends text to the Windows debugger output, or to standard error on other builds.
 */
#include "log/framework/DebugOutput.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace Basalt {

void WriteDebugOutput(const wchar_t* text)
{
#ifdef _WIN32
    OutputDebugStringW(text);
#else
    std::fprintf(stderr, "%ls", text);
#endif
}

} // namespace Basalt
