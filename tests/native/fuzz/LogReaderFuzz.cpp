// The log reader's core over arbitrary bytes: the first byte chooses how many files the rest is cut
// into and what they are named, so installer, framework and foreign files meet in one report.
#include "log/FailureLine.h"
#include "programs/vnlog/reader/LogReport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const kNames[] = {"VnInst/Common000.log", "VnInst/setup.inf000.log",
                                         "VnInst/Cleanup000.log", "Product/Comp/Comp000.log"};
    const size_t files = data[0] % 4 + 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<VnLogInput> inputs;
    const size_t part = bytes.size() / files + 1;
    for (size_t i = 0; i < files; ++i)
        inputs.push_back(
            {kNames[(data[0] / 4 + i) % 4], bytes.substr(std::min(bytes.size(), i * part), part)});
    std::unique_ptr<VnLogReport> report = ReadLogReport(std::move(inputs));
    for (const VnRun& run : report->runs)
        for (VnEntryIndex index : run.errors)
            if (index >= report->entries.size())
                __builtin_trap();
    ParseFailureLine(bytes);
    return 0;
}
