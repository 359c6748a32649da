#include "trust/TrustListFormat.h"

#include <cstddef>
#include <cstdint>

// A trust list file as read from disk: parsed, and interpreted when it parses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring text = VnTrust::WidenTrustListBytes(data, size);
    VnTrust::TrustSections sections;
    if (!VnTrust::ParseTrustList(text, sections))
        return 0;
    if (size > VnTrust::kMaxTrustListBytes)
        __builtin_trap();
    VnTrust::TrustListData list;
    VnTrust::InterpretTrustList(sections, list);
    VnTrust::FormatSerialNumber(data, size < 64 ? size : 64);
    return 0;
}
