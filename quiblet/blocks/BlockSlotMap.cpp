#include "quiblet/blocks/BlockSlotMap.h"

#include "format/container/ContainerStatus.h"

#include <new>

namespace Quorvel {

int BlockSlotMap::init(uint32_t bucketCount, uint32_t capacity)
{
    if (bucketCount == 0 || capacity == 0 || capacity > uint32_t(INT32_MAX))
        return DB_STS_NOT_FOUND;
    next_.reset(new (std::nothrow) int32_t[capacity]);
    buckets_.reset(new (std::nothrow) int32_t[bucketCount]);
    keys_.reset(new (std::nothrow) BlockBandKey[capacity]);
    lruNext_.reset(new (std::nothrow) int32_t[capacity]);
    lruPrev_.reset(new (std::nothrow) int32_t[capacity]);
    pins_.reset(new (std::nothrow) uint8_t[capacity]);
    if (!next_ || !buckets_ || !keys_ || !lruNext_ || !lruPrev_ || !pins_)
        return DB_STS_NO_MEMORY;
    capacity_ = capacity;
    bucketCount_ = bucketCount;
    for (uint32_t b = 0; b < bucketCount; ++b)
        buckets_[b] = kNone;
    // Slot 0 ends up last on the free list, so the first insert takes slot capacity - 1.
    freeHead_ = kNone;
    for (uint32_t s = 0; s < capacity; ++s) {
        next_[s] = freeHead_;
        freeHead_ = int32_t(s);
        keys_[s] = BlockBandKey();
        lruNext_[s] = kUnlisted;
        lruPrev_[s] = kUnlisted;
        pins_[s] = 0;
    }
    head_ = tail_ = kNone;
    return 0;
}

uint32_t BlockSlotMap::bucketOf(const BlockBandKey& key) const
{
    const uint64_t h = (uint64_t(key.subband) << 56) + (uint64_t(uint32_t(key.blockNumber)) << 24) +
                       (uint64_t(key.band) << 8);
    return uint32_t(h % bucketCount_);
}

int32_t BlockSlotMap::find(const BlockBandKey& key) const
{
    if (capacity_ == 0 || key.isFree())
        return kNone;
    for (int32_t s = buckets_[bucketOf(key)]; s != kNone; s = next_[size_t(s)]) {
        if (keys_[size_t(s)].matches(key))
            return s;
    }
    return kNone;
}

void BlockSlotMap::pushRecent(int32_t slot)
{
    lruPrev_[size_t(slot)] = kNone;
    lruNext_[size_t(slot)] = head_;
    if (head_ != kNone)
        lruPrev_[size_t(head_)] = slot;
    head_ = slot;
    if (tail_ == kNone)
        tail_ = slot;
}

void BlockSlotMap::removeRecent(int32_t slot)
{
    const int32_t prev = lruPrev_[size_t(slot)];
    const int32_t next = lruNext_[size_t(slot)];
    if (prev == kUnlisted)
        return;
    if (prev != kNone)
        lruNext_[size_t(prev)] = next;
    else
        head_ = next;
    if (next != kNone)
        lruPrev_[size_t(next)] = prev;
    else
        tail_ = prev;
    lruPrev_[size_t(slot)] = kUnlisted;
    lruNext_[size_t(slot)] = kUnlisted;
}

void BlockSlotMap::touch(int32_t slot)
{
    if (slot < 0 || uint32_t(slot) >= capacity_ || lruPrev_[size_t(slot)] == kUnlisted || head_ == slot)
        return;
    removeRecent(slot);
    pushRecent(slot);
}

void BlockSlotMap::unlinkFromChain(int32_t slot)
{
    int32_t* link = &buckets_[bucketOf(keys_[size_t(slot)])];
    while (*link != kNone && *link != slot)
        link = &next_[size_t(*link)];
    if (*link == slot)
        *link = next_[size_t(slot)];
    next_[size_t(slot)] = kNone;
}

int32_t BlockSlotMap::insert(const BlockBandKey& key)
{
    if (capacity_ == 0 || key.isFree())
        return kNone;
    int32_t slot = freeHead_;
    if (slot != kNone) {
        freeHead_ = next_[size_t(slot)];
    } else {
        slot = tail_;
        if (slot == kNone)
            return kNone;
        unlinkFromChain(slot);
        removeRecent(slot);
    }
    keys_[size_t(slot)] = key;
    int32_t& bucket = buckets_[bucketOf(key)];
    next_[size_t(slot)] = bucket;
    bucket = slot;
    pushRecent(slot);
    return slot;
}

int32_t BlockSlotMap::erase(const BlockBandKey& key)
{
    const int32_t slot = find(key);
    if (slot == kNone)
        return kNone;
    unlinkFromChain(slot);
    removeRecent(slot);
    keys_[size_t(slot)] = BlockBandKey();
    pins_[size_t(slot)] = 0;
    next_[size_t(slot)] = freeHead_;
    freeHead_ = slot;
    return slot;
}

bool BlockSlotMap::pin(int32_t slot)
{
    if (slot < 0 || uint32_t(slot) >= capacity_ || pins_[size_t(slot)] == kMaxPins)
        return false;
    if (pins_[size_t(slot)]++ == 0)
        removeRecent(slot);
    return true;
}

bool BlockSlotMap::unpin(int32_t slot)
{
    if (slot < 0 || uint32_t(slot) >= capacity_ || pins_[size_t(slot)] == 0)
        return false;
    if (--pins_[size_t(slot)] == 0)
        pushRecent(slot);
    return true;
}

} // namespace Quorvel
