/*
 * Maps block-band keys to a fixed number of slots chained from hash buckets. A slot comes from the
 * free list, then from never-used slots counting down from capacity, and only then by evicting the
 * tail of the recency list. Pinned slots are off that list, so they are never evicted. After a
 * failed init, find and insert return kNone.
 */
#include "quiblet/blocks/BlockSlotMap.h"

#include "format/container/ContainerStatus.h"

namespace Quorvel {

int BlockSlotMap::init(uint32_t bucketCount, uint32_t capacity)
{
    if (bucketCount == 0 || capacity == 0 || capacity > uint32_t(INT32_MAX))
        return DB_STS_NOT_FOUND;
    // Clearing these first leaves the map unusable if either reset fails.
    capacity_ = 0;
    bucketCount_ = 0;
    if (!slots_.reset(capacity) || !buckets_.reset(bucketCount))
        return DB_STS_NO_MEMORY;
    capacity_ = capacity;
    bucketCount_ = bucketCount;
    // As if every slot were on the free list with slot 0 last: the first insert takes slot
    // capacity - 1.
    freeHead_ = kNone;
    unused_ = capacity;
    head_ = tail_ = kNone;
    return 0;
}

uint32_t BlockSlotMap::bucketOf(const BlockBandKey& key) const
{
    // Subband, block number and band sit in separate bit ranges before the modulo: subband 0,
    // block 0, band 1 gives 256, which is bucket 56 of 100.
    const uint64_t h = (uint64_t(key.subband) << 56) + (uint64_t(uint32_t(key.blockNumber)) << 24) +
                       (uint64_t(key.band) << 8);
    return uint32_t(h % bucketCount_);
}

BlockSlotMap::Slot* BlockSlotMap::slotAt(int32_t slot) const
{
    return slot < 0 ? nullptr : slots_.find(uint32_t(slot));
}

uint8_t BlockSlotMap::pinCount(int32_t slot) const
{
    const Slot* s = slotAt(slot);
    return s ? s->pins : 0;
}

const BlockBandKey& BlockSlotMap::keyOf(int32_t slot) const
{
    static const BlockBandKey kFree;
    const Slot* s = slotAt(slot);
    return s ? s->key : kFree;
}

int32_t BlockSlotMap::find(const BlockBandKey& key) const
{
    if (capacity_ == 0 || key.isFree())
        return kNone;
    const Bucket* bucket = buckets_.find(bucketOf(key));
    if (bucket == nullptr)
        return kNone;
    for (int32_t s = bucket->head; s != kNone; s = at(s).next) {
        if (at(s).key.matches(key))
            return s;
    }
    return kNone;
}

void BlockSlotMap::pushRecent(int32_t slot)
{
    at(slot).lruPrev = kNone;
    at(slot).lruNext = head_;
    if (head_ != kNone)
        at(head_).lruPrev = slot;
    head_ = slot;
    if (tail_ == kNone)
        tail_ = slot;
}

void BlockSlotMap::removeRecent(int32_t slot)
{
    Slot& s = at(slot);
    const int32_t prev = s.lruPrev;
    const int32_t next = s.lruNext;
    // kUnlisted marks a slot already off the list, so a second removal does nothing.
    if (prev == kUnlisted)
        return;
    if (prev != kNone)
        at(prev).lruNext = next;
    else
        head_ = next;
    if (next != kNone)
        at(next).lruPrev = prev;
    else
        tail_ = prev;
    s.lruPrev = kUnlisted;
    s.lruNext = kUnlisted;
}

void BlockSlotMap::touch(int32_t slot)
{
    const Slot* s = slotAt(slot);
    if (s == nullptr || s->lruPrev == kUnlisted || head_ == slot)
        return;
    removeRecent(slot);
    pushRecent(slot);
}

void BlockSlotMap::unlinkFromChain(int32_t slot)
{
    // Walking links by address unlinks a chain head and an inner slot the same way; a slot not
    // found leaves the chain as it was.
    int32_t* link = &buckets_[bucketOf(at(slot).key)].head;
    while (*link != kNone && *link != slot)
        link = &at(*link).next;
    if (*link == slot)
        *link = at(slot).next;
    at(slot).next = kNone;
}

int32_t BlockSlotMap::insert(const BlockBandKey& key)
{
    if (capacity_ == 0 || key.isFree())
        return kNone;
    // The key is not looked up first: a second insert adds another slot at the chain head, which
    // find meets first.
    Bucket* bucket = buckets_.make(bucketOf(key));
    if (bucket == nullptr)
        return kNone;
    int32_t slot = freeHead_;
    if (slot != kNone) {
        freeHead_ = at(slot).next;
    } else if (unused_ != 0) {
        if (slots_.make(unused_ - 1) == nullptr)
            return kNone;
        slot = int32_t(--unused_);
    } else {
        // The tail is the least recently used unpinned slot; when every slot is pinned there is
        // none and insert fails.
        slot = tail_;
        if (slot == kNone)
            return kNone;
        unlinkFromChain(slot);
        removeRecent(slot);
    }
    Slot& s = at(slot);
    s.key = key;
    s.next = bucket->head;
    bucket->head = slot;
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
    Slot& s = at(slot);
    s.key = BlockBandKey();
    s.pins = 0;
    // Freed slots chain through next, the field the bucket chains also use.
    s.next = freeHead_;
    freeHead_ = slot;
    return slot;
}

bool BlockSlotMap::pin(int32_t slot)
{
    Slot* s = slotAt(slot);
    if (s == nullptr || s->pins == kMaxPins)
        return false;
    // The first pin takes the slot off the recency list; the last unpin puts it back as most
    // recent.
    if (s->pins++ == 0)
        removeRecent(slot);
    return true;
}

bool BlockSlotMap::unpin(int32_t slot)
{
    Slot* s = slotAt(slot);
    if (s == nullptr || s->pins == 0)
        return false;
    if (--s->pins == 0)
        pushRecent(slot);
    return true;
}

} // namespace Quorvel
