#include "factory/pamsdk/Bcj2Decoder.h"

#include <algorithm>
#include <cstring>

namespace Brenx::Internal {
namespace {

// The range decoder of the choice stream: one adaptive probability per branch context.
class ChoiceDecoder
{
public:
    ChoiceDecoder(const uint8_t* data, size_t size) : m_next(data), m_end(data + size)
    {
        for (uint16_t& p : m_probs)
            p = kTotal / 2;
    }

    // The encoder's first byte is always 0; the next four fill the code.
    bool Start()
    {
        for (int i = 0; i < 5; ++i) {
            if (m_next == m_end)
                return false;
            m_code = (m_code << 8) | *m_next++;
        }
        return true;
    }

    // context: the previous byte for E8, 256 for E9, 257 for a conditional jump.
    bool Decode(size_t context, bool& bit)
    {
        uint16_t& prob = m_probs[context];
        uint32_t bound = (m_range >> kModelBits) * prob;
        if (m_code < bound) {
            m_range = bound;
            prob = static_cast<uint16_t>(prob + ((kTotal - prob) >> kMoveBits));
            bit = false;
        } else {
            m_range -= bound;
            m_code -= bound;
            prob = static_cast<uint16_t>(prob - (prob >> kMoveBits));
            bit = true;
        }
        return m_range >= kTop || Shift();
    }

private:
    static constexpr int kModelBits = 11;
    static constexpr uint32_t kTotal = 1u << kModelBits;
    static constexpr int kMoveBits = 5;
    static constexpr uint32_t kTop = 1u << 24;

    bool Shift()
    {
        if (m_next == m_end)
            return false;
        m_range <<= 8;
        m_code = (m_code << 8) | *m_next++;
        return true;
    }

    const uint8_t* m_next;
    const uint8_t* m_end;
    uint32_t m_range = 0xFFFFFFFF;
    uint32_t m_code = 0;
    uint16_t m_probs[258];
};

bool IsBranch(uint8_t previous, uint8_t b)
{
    return (b & 0xFE) == 0xE8 || (previous == 0x0F && (b & 0xF0) == 0x80);
}

// Takes the next big-endian 32-bit target from a call or jump stream.
bool TakeTarget(const uint8_t*& stream, size_t& size, uint32_t& target)
{
    if (size < 4)
        return false;
    target =
        (uint32_t(stream[0]) << 24) | (uint32_t(stream[1]) << 16) | (uint32_t(stream[2]) << 8) | stream[3];
    stream += 4;
    size -= 4;
    return true;
}

// The run of main bytes up to and including the first branch opcode, or all of them. previous comes in as
// the byte before the run and goes out as the byte before the opcode (or the run's last byte).
size_t BranchRun(const uint8_t* bytes, size_t size, uint8_t& previous, bool& branch)
{
    for (size_t i = 0; i < size; ++i) {
        if (IsBranch(previous, bytes[i])) {
            branch = true;
            return i + 1;
        }
        previous = bytes[i];
    }
    branch = false;
    return size;
}

} // namespace

bool DecodeBcj2(const Bcj2Streams& streams, uint8_t* out, size_t outSize)
{
    ChoiceDecoder choices(streams.rc, streams.rcSize);
    if (!choices.Start())
        return false;
    const uint8_t* call = streams.call;
    size_t callSize = streams.callSize;
    const uint8_t* jump = streams.jump;
    size_t jumpSize = streams.jumpSize;
    size_t in = 0;
    size_t pos = 0;
    uint8_t previous = 0;
    while (pos < outSize) {
        size_t available = std::min(streams.mainSize - in, outSize - pos);
        if (available == 0)
            return false;
        bool branch = false;
        size_t run = BranchRun(streams.main + in, available, previous, branch);
        std::memcpy(out + pos, streams.main + in, run);
        uint8_t b = streams.main[in + run - 1];
        in += run;
        pos += run;
        if (!branch)
            continue;
        if (pos == outSize)
            break;
        bool converted = false;
        if (!choices.Decode(b == 0xE8 ? previous : b == 0xE9 ? 256 : 257, converted))
            return false;
        if (!converted) {
            previous = b;
            continue;
        }
        uint32_t target = 0;
        if (!(b == 0xE8 ? TakeTarget(call, callSize, target) : TakeTarget(jump, jumpSize, target)))
            return false;
        // The stream holds the absolute target; the instruction holds it relative to its own end.
        uint32_t relative = target - static_cast<uint32_t>(pos + 4);
        for (int i = 0; i < 4 && pos < outSize; ++i)
            out[pos++] = static_cast<uint8_t>(relative >> (8 * i));
        previous = static_cast<uint8_t>(relative >> 24);
    }
    return true;
}

} // namespace Brenx::Internal
