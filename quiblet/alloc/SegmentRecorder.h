#pragma once
// The sink through which rate allocators and block movers emit their choices: one call per key,
// in block-order, band, bit-plane order, so that the output lines up with a BlockKeyCursor.
#include <cstdint>

namespace Quorvel {

class BlockEntry;
struct BlockKey;

class SegmentRecorder {
public:
    virtual ~SegmentRecorder() = default;
    virtual int begin() = 0;
    // One selected segment.
    virtual int record(const BlockKey& key, const BlockEntry& entry) = 0;
    // One key not selected.
    virtual int skipOne() = 0;
    virtual int skip(uint64_t count) = 0;
    virtual int finish() = 0;
};

} // namespace Quorvel
