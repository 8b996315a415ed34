#pragma once
// The client's cache of the coded pieces of one OG3 image of a chunked document: for every code
// block, subband and band it has heard of, the bit-plane segments received so far, or the fact
// that the block has no data. Filled from answers of the item server or from another block
// source, read by the block table, measured and pinned by region. Every operation after init
// runs under the store's own critical section: the fetch worker imports while a reading thread
// copies blocks out.
#include "decoder_shell/com/CriticalSection.h"
#include "format/og3/BlockEntry.h"
#include "format/og3/BlockKey.h"
#include "format/og3/OG3BlockCache.h"
#include "image/LevelGeometry.h"
#include "quiblet/blocks/BlockSlotMap.h"
#include "quiblet/blocks/PagedArray.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace Quorvel {

class BlockKeyCursor;
class BlockSource;
class PassSegmentList;
class QVStream;
class RunListReader;
class RunListWriter;

// What a region of the store holds.
struct RegionMeasure {
    bool complete = true;         // every band of every block in the region is known
    uint32_t lengthCount = 0;     // segments with a known length (saturating)
    uint32_t dataCount = 0;       // of those, segments that also hold their data
    uint32_t lengthBytes = 0;
    uint32_t dataBytes = 0;
    uint64_t blockBands = 0;      // block-band slots the region needs
};

class BlockStore : public BlockCacheBase {
public:
    // Slots and buckets of the stores of documents.
    static constexpr uint32_t kDocumentBuckets = 9973;
    static constexpr uint32_t kDocumentCapacity = 50000;

    explicit BlockStore(const OG3ImageInfoRecord& record);
    ~BlockStore() override;
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    // 0; 2005 for a record with more bit planes than a segment list holds; the slot map's
    // statuses; 3010 when the critical section was initialised before.
    int init(uint32_t bucketCount, uint32_t capacity);

    // Whether any band of the key's code block holds segments (known-empty bands are passed over).
    bool probe(const BlockKey& key);
    // Fills entries (band x bit-plane count + plane) with owned copies of the key's code block:
    // every plane up to the higher of a band's highest length and highest data plane. Returns 0.
    int copyBlock(const BlockKey& key, BlockEntry* entries);
    // Counts what the store holds of the region (inclusive, at the level). 0, 2009, or 2012 when
    // the region needs more block-band slots than the store has (it could never be complete).
    int measureRegion(const RegionRect& region, int level, RegionMeasure& measure);
    int pinRegion(const RegionRect& region, int level);
    int unpinRegion(const RegionRect& region, int level);
    // The run list of what the client still lacks of the region, in the writer's order kind:
    // for each band inside the region the planes above the highest one whose length is known.
    int exportMissingRuns(const RegionRect& region, int level, RunListWriter& writer);
    // Reads a run list and one block packet from packets per wanted key. A packet stream that
    // ends early (2001), a packet at odds with the length the store holds or bytes left after the
    // last packet (2005) fail the import, and the store stays as it was.
    int importRuns(RunListReader& reader, QVStream& packets);
    // Copies every segment another source holds.
    int importFromSource(BlockSource& source);

    // Raised by every import that changed the store.
    uint32_t generation() const { return generation_.load(std::memory_order_acquire); }
    uint32_t capacity() const { return map_.capacity(); }
    // Bytes of the store's slot tables (not of the segments they hold): they are made as blocks
    // arrive, so a store that has received nothing costs almost nothing.
    size_t reservedBytes();

private:
    enum class SlotState : uint8_t { Absent, KnownEmpty, List };
    struct SlotValue {
        SlotState state = SlotState::Absent;
        std::unique_ptr<PassSegmentList> list;
    };

    // One wanted key's packet, read but not yet stored.
    struct PendingSegment {
        BlockBandKey slot;
        uint8_t plane = 0;
        bool present = false;   // with the packet, the segment has a length or data
        bool listed = false;    // the block-band held segments before this packet
        BlockEntry entry;       // the held segment with the packet added
    };

    static BlockBandKey bandKey(const BlockKey& key, uint16_t band)
    {
        return BlockBandKey{key.blockNumber, band, key.subband};
    }
    // find and touch; null for a key not in the map.
    SlotValue* lookup(const BlockBandKey& key);
    // find alone: the recency order stays as it is.
    const SlotValue* peek(const BlockBandKey& key) const;
    // The packets of every wanted key of the run list, checked against what the store holds.
    int readPackets(RunListReader& reader, BlockKeyCursor& cursor, QVStream& packets,
                    std::deque<PendingSegment>& pending);
    // Stores what readPackets gave; whether anything changed.
    bool commitPackets(std::deque<PendingSegment>& pending);
    // A slot for a key not in the map, its old value dropped; null when every slot is pinned.
    SlotValue* insert(const BlockBandKey& key);
    void erase(const BlockBandKey& key);
    // Calls visit(blockKey) for every code block and subband that meets the region at the level,
    // in ascending order. 0 or 2009.
    template <class Visit> int forEachBlockInRegion(const RegionRect& region, int level, Visit visit);
    int pinOrUnpin(const RegionRect& region, int level, bool pin);
    void raiseGeneration() { generation_.fetch_add(1, std::memory_order_acq_rel); }
    bool ready() const { return values_.length() != 0; }

    BlockSlotMap map_;
    PagedArray<SlotValue> values_;
    CriticalSection lock_;
    std::atomic<uint32_t> generation_{0};
};

} // namespace Quorvel
