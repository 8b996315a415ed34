#pragma once
// A fixed-capacity map from block-band keys to slot indices, with a least-recently-used order
// over the unpinned slots. Slots are index-linked (no allocation per key) and kept in pages made
// as keys arrive: memory follows what the map holds, and stays bounded by its capacity however
// much of an image passes through it.
#include "quiblet/blocks/PagedArray.h"

#include <cstddef>
#include <cstdint>

namespace Quorvel {

// One code block of one subband and one band: a BlockKey without its bit plane.
struct BlockBandKey {
    int32_t blockNumber = -1;
    uint16_t band = 0xFFFF;
    uint8_t subband = 255;

    bool isFree() const { return blockNumber == -1 || band == 0xFFFF || subband == 255; }
    bool matches(const BlockBandKey& other) const
    {
        return !isFree() && !other.isFree() && blockNumber == other.blockNumber && band == other.band &&
               subband == other.subband;
    }
};

class BlockSlotMap {
public:
    static constexpr int32_t kNone = -1;
    static constexpr uint8_t kMaxPins = 255;

    // 0, or 2009 for a bucket count or capacity of 0 or a capacity beyond the slot index range,
    // 2012 when the page tables cannot be allocated.
    int init(uint32_t bucketCount, uint32_t capacity);

    int32_t find(const BlockBandKey& key) const;
    // Moves an unpinned slot to the head of the recency list.
    void touch(int32_t slot);
    // A slot for a key not yet present: a free one, else the least recently used unpinned one
    // (evicted: its key is forgotten and the caller drops its value). kNone when every slot is
    // pinned, or when a page for a new slot cannot be allocated.
    int32_t insert(const BlockBandKey& key);
    int32_t erase(const BlockBandKey& key);
    // False at 255 pins.
    bool pin(int32_t slot);
    // False when not pinned.
    bool unpin(int32_t slot);

    uint32_t capacity() const { return capacity_; }
    uint8_t pinCount(int32_t slot) const;
    const BlockBandKey& keyOf(int32_t slot) const;
    // The least recently used unpinned slot, or kNone.
    int32_t leastRecent() const { return tail_; }
    // Bytes of the slots and buckets made so far, with their page tables.
    size_t allocatedBytes() const { return slots_.allocatedBytes() + buckets_.allocatedBytes(); }

private:
    static constexpr int32_t kUnlisted = -2;

    struct Slot {
        int32_t next = kNone;   // free list or bucket chain
        BlockBandKey key;
        int32_t lruNext = kUnlisted;
        int32_t lruPrev = kUnlisted;
        uint8_t pins = 0;
    };
    struct Bucket {
        int32_t head = kNone;
    };

    uint32_t bucketOf(const BlockBandKey& key) const;
    // The slot of a valid index whose page is made; null otherwise.
    Slot* slotAt(int32_t slot) const;
    Slot& at(int32_t slot) const { return slots_[uint32_t(slot)]; }
    void unlinkFromChain(int32_t slot);
    void pushRecent(int32_t slot);
    void removeRecent(int32_t slot);

    uint32_t capacity_ = 0;
    uint32_t bucketCount_ = 0;
    PagedArray<Slot> slots_;
    PagedArray<Bucket> buckets_;
    int32_t head_ = kNone;   // most recently used
    int32_t tail_ = kNone;   // least recently used
    // Erased slots; slots never used are taken after them, from the top down.
    int32_t freeHead_ = kNone;
    uint32_t unused_ = 0;    // slots 0 .. unused_ - 1 were never used
};

} // namespace Quorvel
