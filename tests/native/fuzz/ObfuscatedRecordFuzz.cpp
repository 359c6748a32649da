#include "platform/ObfuscatedRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

namespace Record = VnObfuscatedRecord;

// Stands in for MD5 so that the fuzzer reaches the unscrambling: a record whose digest field is zero
// passes the check.
bool ZeroDigest(std::span<const uint8_t>, uint8_t (&digest)[Record::kDigestSize])
{
    std::fill(std::begin(digest), std::end(digest), uint8_t{0});
    return true;
}

} // namespace

// Stored registry bytes: every record is read into a buffer of exactly the size it asks for, and one
// that reads must seal back into the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> record(data, size);
    uint32_t type = 0;
    uint32_t needed = 0;
    if (Record::Open(Record::kKey, record, ZeroDigest, &type, nullptr, &needed) != Record::kSuccess)
        return 0;
    std::vector<uint8_t> plain(needed);
    uint32_t room = needed;
    if (Record::Open(Record::kKey, record, ZeroDigest, &type, plain.data(), &room) != Record::kSuccess ||
        room != needed)
        __builtin_trap();
    std::vector<uint8_t> sealed;
    bool writable = needed > 0 && data[4] == 1 && data[5] == 0 && data[6] == 0 && data[7] == 0;
    if (writable && (Record::Seal(Record::kKey, type, plain, ZeroDigest, &sealed) != Record::kSuccess ||
                     sealed != std::vector<uint8_t>(data, data + size)))
        __builtin_trap();
    return 0;
}
