// A script's bytes through the reader and every check, as vnlint and the engine read them.
#include "programs/vnlint/checks/Lint.h"
#include "inf/script/SystemFolders.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const VnScriptReading reading = VnReadScript(std::string_view(reinterpret_cast<const char*>(data), size));
    VnLintOptions options;
    // Answers by path length parity, so both outcomes occur without touching the disk.
    options.fileBeside = [](std::string_view path) { return path.size() % 2 == 0; };
    options.directoryIds = VnSystemDirectoryIds(*VnFindSystem(kVnDefaultSystem));
    VnLintScript(reading, options);
    // Field is asked for every index up to two past the last field, so out-of-range indexes are
    // exercised too.
    for (const VnScriptSection& section : reading.script.Sections())
        for (const VnScriptLine& line : section.lines)
            for (size_t index = 0; index <= line.fields.size() + 1; ++index)
                reading.script.Field(line, index, &options.directoryIds);
    return 0;
}
