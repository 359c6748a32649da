#include "programs/vnpam/Bcj2Encoder.h"

namespace VnPam {
namespace {

// The range encoder of the choice stream, the counterpart of the decoder's: 11-bit probabilities
// adapted by 1/32, the first output byte always 0.
class ChoiceEncoder
{
public:
    explicit ChoiceEncoder(std::vector<uint8_t>& out) : m_out(out)
    {
        for (uint16_t& p : m_probs)
            p = kTotal / 2;
    }

    void Encode(size_t context, bool bit)
    {
        uint16_t& prob = m_probs[context];
        uint32_t bound = (m_range >> kModelBits) * prob;
        if (!bit) {
            m_range = bound;
            prob = static_cast<uint16_t>(prob + ((kTotal - prob) >> kMoveBits));
        } else {
            m_low += bound;
            m_range -= bound;
            prob = static_cast<uint16_t>(prob - (prob >> kMoveBits));
        }
        while (m_range < kTop) {
            m_range <<= 8;
            ShiftLow();
        }
    }

    void Flush()
    {
        for (int i = 0; i < 5; ++i)
            ShiftLow();
    }

private:
    static constexpr int kModelBits = 11;
    static constexpr uint32_t kTotal = 1u << kModelBits;
    static constexpr int kMoveBits = 5;
    static constexpr uint32_t kTop = 1u << 24;

    // A carry out of low's top byte reaches back into bytes held as cache and pending 0xFF bytes.
    void ShiftLow()
    {
        if (static_cast<uint32_t>(m_low) < 0xFF000000u || (m_low >> 32) != 0) {
            uint8_t carry = static_cast<uint8_t>(m_low >> 32);
            m_out.push_back(static_cast<uint8_t>(m_cache + carry));
            for (; m_pending != 0; --m_pending)
                m_out.push_back(static_cast<uint8_t>(0xFF + carry));
            m_cache = static_cast<uint8_t>(m_low >> 24);
        } else {
            ++m_pending;
        }
        m_low = (m_low & 0x00FFFFFFu) << 8;
    }

    std::vector<uint8_t>& m_out;
    uint64_t m_low = 0;
    uint32_t m_range = 0xFFFFFFFF;
    uint8_t m_cache = 0;
    uint64_t m_pending = 0;
    uint16_t m_probs[258];
};

bool IsBranch(uint8_t previous, uint8_t b)
{
    return (b & 0xFE) == 0xE8 || (previous == 0x0F && (b & 0xF0) == 0x80);
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace

Bcj2Output EncodeBcj2(std::span<const uint8_t> file)
{
    Bcj2Output out;
    out.main.reserve(file.size());
    ChoiceEncoder choices(out.rc);
    size_t pos = 0;
    uint8_t previous = 0;
    while (pos < file.size()) {
        uint8_t b = file[pos++];
        out.main.push_back(b);
        if (!IsBranch(previous, b)) {
            previous = b;
            continue;
        }
        // The decoder stops after the file's last byte without reading a choice for it.
        if (pos == file.size())
            break;
        size_t context = b == 0xE8 ? previous : b == 0xE9 ? 256 : 257;
        bool convert = false;
        uint32_t target = 0;
        if (file.size() - pos >= 4) {
            uint32_t relative = file[pos] | (uint32_t(file[pos + 1]) << 8) | (uint32_t(file[pos + 2]) << 16) |
                                (uint32_t(file[pos + 3]) << 24);
            target = relative + static_cast<uint32_t>(pos + 4);
            // Targets inside the file are the ones that repeat; others stay as they are.
            convert = target < file.size();
        }
        choices.Encode(context, convert);
        if (!convert) {
            previous = b;
            continue;
        }
        PutBigEndian(b == 0xE8 ? out.call : out.jump, target);
        previous = file[pos + 3];
        pos += 4;
    }
    choices.Flush();
    return out;
}

} // namespace VnPam
