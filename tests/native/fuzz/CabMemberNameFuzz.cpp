#include "inf/ops/CabMemberName.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Whole cabinets for the header and file-table reader, and the same bytes taken as one member name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VnCab::ScanReport report = VnCab::ScanCabinet(data, size);
    if (report.result == VnCab::ScanResult::UnsafeName && VnCab::IsSafeMemberName(report.unsafeName))
        __builtin_trap();
    VnCab::IsSafeMemberName(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
