#pragma once
// Segments with lengths, slope keys and data held in memory, and a recorder that keeps what an
// allocation emits, for the tests of rate allocation and block movers.
#include "format/og3/BlockSource.h"
#include "format/og3/OG3ImageInfoRecord.h"
#include "quiblet/alloc/SegmentRecorder.h"

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace Quorvel {

class SegmentSource : public BlockSource {
public:
    struct Segment {
        uint32_t size = 0;
        uint16_t slope = 0;
        bool data = false;     // the bytes are held (else only the length and slope)
        bool length = true;
    };

    explicit SegmentSource(const OG3ImageInfoRecord& record) : BlockSource(&record) {}

    void put(const BlockKey& key, Segment segment) { segments_[order(key)] = segment; }

    int probe(bool& present, const BlockKey& key) override
    {
        BlockEntry entry;
        readBlock(key, entry);
        present = entry.isPresent();
        return 0;
    }
    int readBlock(const BlockKey& key, BlockEntry& entry) override
    {
        entry.clear();
        const auto it = segments_.find(order(key));
        if (it == segments_.end())
            return failure;
        const Segment& s = it->second;
        entry.size = s.size;
        entry.slope = s.slope;
        entry.flags = s.length ? BlockEntry::kLengthKnown : 0;
        if (s.data) {
            auto* bytes = new uint8_t[s.size ? s.size : 1];
            std::memset(bytes, uint8_t(key.bitPlane + 1), s.size);
            entry.adoptData(bytes, s.size);
        }
        return failure;
    }

    int failure = 0;

private:
    using Order = std::tuple<int, int, int, int>;
    static Order order(const BlockKey& k) { return {k.subband, k.blockNumber, k.band, k.bitPlane}; }
    std::map<Order, Segment> segments_;
};

// What a recorder was told: one element per key, in order.
class KeyLog : public SegmentRecorder {
public:
    struct Call {
        BlockKey key;
        bool recorded = false;
        bool withData = false;
        uint32_t size = 0;
    };

    int begin() override { return 0; }
    int record(const BlockKey& key, const BlockEntry& entry) override
    {
        calls.push_back(Call{key, true, entry.hasData(), entry.size});
        return failAfter-- == 0 ? 2002 : 0;
    }
    int skipOne() override { return skip(1); }
    int skip(uint64_t count) override
    {
        for (uint64_t i = 0; i < count; ++i)
            calls.push_back(Call{});
        return 0;
    }
    int finish() override { return 0; }

    // Bytes of recorded segments that lack their data: what a data request asks for.
    uint64_t wantedBytes() const
    {
        uint64_t total = 0;
        for (const Call& c : calls)
            if (c.recorded && !c.withData)
                total += c.size;
        return total;
    }
    std::vector<BlockKey> wantedKeys() const
    {
        std::vector<BlockKey> keys;
        for (const Call& c : calls)
            if (c.recorded && !c.withData)
                keys.push_back(c.key);
        return keys;
    }

    std::vector<Call> calls;
    int failAfter = -1;
};

} // namespace Quorvel
