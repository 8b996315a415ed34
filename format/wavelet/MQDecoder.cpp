#include "format/wavelet/MQDecoder.h"

namespace Quorvel {

void MQDecoder::resetContexts()
{
    for (int i = 0; i < kMQContextCount; ++i)
        contexts_[i] = static_cast<uint8_t>(2 * kMQInitialStates[i]);
}

void MQDecoder::start(const uint8_t* data, size_t length)
{
    ptr_ = data;
    end_ = length ? data + length : data;
    last_ = 0;   // an empty segment starts with the fill byte 0xFF
    const uint64_t b0 = nextByte();
    const uint64_t b1 = nextByte();
    if (b0 == 0xFF) {
        // The code register takes b1 whole (its top bit on the carry position); the next
        // byte is read in full, whatever b1 was.
        c_ = (0x7F80u + b1) << 16;
        c_ += uint64_t(nextByte()) << 8;
        ct_ = 8;
    } else {
        c_ = (b0 << 23) | (b1 << 15);
        ct_ = 1;
    }
    a_ = 0x8000;
}

} // namespace Quorvel
