#include "format/wavelet/MQDecoder.h"

namespace Quorvel {

void MQDecoder::resetContexts()
{
    for (int i = 0; i < kMQContextCount; ++i)
        contexts_[i] = kMQContextWords[mqContextIndex(kMQInitialStates[i], 0)];
}

uint32_t MQDecoder::stateIndex(int cx) const
{
    for (uint32_t i = 0; i < 2 * kMQStateCount; ++i)
        if (kMQContextWords[i] == contexts_[cx])
            return i;
    return 0;
}

MQCodeBits mqShiftAndFill(MQByteSource& s, uint64_t c, int32_t ct, int shift)
{
    while (ct <= shift) {
        c <<= ct;
        shift -= ct;
        const MQCodeBits bits = mqFill(s, c, 0);
        c = bits.c;
        ct = bits.ct;
    }
    return {c << shift, ct - shift};
}

void MQDecoder::start(const uint8_t* data, size_t length)
{
    MQRegisters& r = regs_;
    MQByteSource& s = r.bytes;
    s.ptr = data;
    s.end = length ? data + length : data;
    s.last = 0;   // an empty segment starts with the fill byte 0xFF
    auto next = [&s]() {
        const uint32_t b = s.ptr < s.end ? *s.ptr++ : (s.last == 0xFF ? 0x7Fu : 0xFFu);
        s.last = b;
        return uint64_t(b);
    };
    const uint64_t b0 = next();
    const uint64_t b1 = next();
    if (b0 == 0xFF) {
        // The code register takes b1 whole (its top bit on the carry position); the next byte
        // is read in full, whatever b1 was.
        r.c = (0x7F80u + b1) << 32;
        r.c += next() << 24;
        r.ct = 8;
    } else {
        // b1's lowest bit waits below the register.
        r.c = (b0 << 39) | (b1 << 31);
        r.ct = 1;
    }
    const MQCodeBits bits = mqFill(s, r.c, r.ct);
    r.c = bits.c;
    r.ct = bits.ct;
    r.a = 0x8000;
}

} // namespace Quorvel
