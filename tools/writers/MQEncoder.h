#pragma once
#include "format/wavelet/MQStateTable.h"

#include <cstdint>
#include <vector>

namespace Quorvel {

// Test-only MQ arithmetic encoder (INITENC, CODEMPS/CODELPS, RENORME, BYTEOUT with the bit
// stuffing after 0xFF, FLUSH), over the 19 contexts of the block coder. As in the block coder,
// contexts live for one band of one code block while each segment restarts the registers:
//   MQEncoder e;  for each plane { e.begin(); e.encode(cx, bit)...; segment = e.finish(); }
class MQEncoder {
public:
    MQEncoder() { resetContexts(); }

    void resetContexts();
    // Starts a new segment (registers only; the contexts keep their states).
    void begin();
    void encode(int cx, int bit);
    // Flushes the registers and returns the segment's bytes (a final 0xFF is dropped: the
    // decoder's fill supplies it).
    std::vector<uint8_t> finish();

    uint8_t contextState(int cx) const { return state_[cx]; }
    uint8_t contextMps(int cx) const { return mps_[cx]; }

private:
    void renormalise();
    void byteOut();

    uint32_t A = 0x8000;
    uint32_t C = 0;
    int CT = 12;
    bool haveByte_ = false;   // whether B is a byte of the output (else the dummy before it)
    uint8_t B = 0;
    std::vector<uint8_t> out_;
    uint8_t state_[kMQContextCount];
    uint8_t mps_[kMQContextCount];
};

} // namespace Quorvel
