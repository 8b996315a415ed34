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

void MQDecoder::start(const uint8_t* data, size_t length)
{
    MQRegisters& r = regs_;
    r.ptr = data;
    r.end = length ? data + length : data;
    r.last = 0;   // an empty segment starts with the fill byte 0xFF
    auto next = [&r]() {
        const uint32_t b = r.ptr < r.end ? *r.ptr++ : (r.last == 0xFF ? 0x7Fu : 0xFFu);
        r.last = b;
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
    mqFill(r);
    r.a = 0x8000;
}

} // namespace Quorvel
