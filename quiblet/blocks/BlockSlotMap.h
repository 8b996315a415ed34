#pragma once
// A fixed-capacity map from block-band keys to slot indices, with a least-recently-used order
// over the unpinned slots. Every array is index-linked and allocated once, so that memory stays
// bounded however much of an image passes through it.
#include <cstdint>
#include <memory>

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
    // 2012 when the arrays cannot be allocated.
    int init(uint32_t bucketCount, uint32_t capacity);

    int32_t find(const BlockBandKey& key) const;
    // Moves an unpinned slot to the head of the recency list.
    void touch(int32_t slot);
    // A slot for a key not yet present: a free one, else the least recently used unpinned one
    // (evicted: its key is forgotten and the caller drops its value). kNone when every slot is
    // pinned.
    int32_t insert(const BlockBandKey& key);
    int32_t erase(const BlockBandKey& key);
    // False at 255 pins.
    bool pin(int32_t slot);
    // False when not pinned.
    bool unpin(int32_t slot);

    uint32_t capacity() const { return capacity_; }
    uint8_t pinCount(int32_t slot) const { return pins_[size_t(slot)]; }
    const BlockBandKey& keyOf(int32_t slot) const { return keys_[size_t(slot)]; }
    // The least recently used unpinned slot, or kNone.
    int32_t leastRecent() const { return tail_; }

private:
    static constexpr int32_t kUnlisted = -2;

    uint32_t bucketOf(const BlockBandKey& key) const;
    void unlinkFromChain(int32_t slot);
    void pushRecent(int32_t slot);
    void removeRecent(int32_t slot);

    uint32_t capacity_ = 0;
    uint32_t bucketCount_ = 0;
    std::unique_ptr<int32_t[]> next_;      // free list and bucket chains
    std::unique_ptr<int32_t[]> buckets_;
    std::unique_ptr<BlockBandKey[]> keys_;
    std::unique_ptr<int32_t[]> lruNext_;
    std::unique_ptr<int32_t[]> lruPrev_;
    int32_t head_ = kNone;   // most recently used
    int32_t tail_ = kNone;   // least recently used
    int32_t freeHead_ = kNone;
    std::unique_ptr<uint8_t[]> pins_;
};

} // namespace Quorvel
