/*
 * Caches tiles and packets under (subband, block, packet) keys in a quadratically probed hash
 * table whose buckets hold indices into slots_. head_ and tail_ thread the live slots into a
 * most-to-least-recent list through each slot's previous and next. Evicting a slot drops its value
 * but keeps the slot and its key in the table, so a later insert can reuse it and a find on that
 * key stops there empty. storeResponse reads an answer message list and inserts each tile or
 * packet under the subband and block last announced before it.
 */
#include "quiblet/message/TileCache.h"

#include "image/ImageReader.h"
#include "quiblet/message/MessageList.h"
#include "quiblet/message/QuibletStatus.h"

#include <cstring>

namespace Quorvel {

namespace {

constexpr uint32_t kMaxBucketCount = 99999;
constexpr uint32_t kSlotBytes = 20;

// Trial division up to the square root. Candidates come from the constructor and are at most
// 99999, so d * d cannot overflow.
bool isPrime(uint32_t n)
{
    if (n < 2)
        return false;
    for (uint32_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

} // namespace

TileCache::TileCache(uint32_t capacity, int64_t budget) : capacity_(capacity)
{
    // Example: capacity 10 tries 21 and 22, then takes 23. With no prime up to 99999, bucketCount_
    // stays 0 and probe always returns -1.
    for (uint64_t candidate = uint64_t(capacity) * 2 + 1; candidate <= kMaxBucketCount; ++candidate) {
        if (isPrime(uint32_t(candidate))) {
            bucketCount_ = uint32_t(candidate);
            break;
        }
    }
    buckets_.assign(bucketCount_, -1);
    // Accounting starts at 32 bytes plus 4 per bucket, so 23 buckets give 124. newSlot adds 20 for
    // each slot created, and eviction does not lower the total.
    bytesInUse_ = 32 + 4 * uint64_t(bucketCount_);
    // The budget never falls below the table plus 20 bytes for each of capacity slots: capacity 10
    // with 23 buckets gives (23 + 50) * 4 + 32 = 324. A budget of -1 converts to the largest
    // uint64_t, so no limit applies.
    const uint64_t floor = (uint64_t(bucketCount_) + 5 * uint64_t(capacity)) * 4 + 32;
    budget_ = std::max<uint64_t>(uint64_t(budget), floor);
}

int32_t TileCache::newSlot(const TileKey& key, uint32_t bucket)
{
    TileCacheSlot slot;
    slot.key = key;
    slots_.push_back(std::move(slot));
    bucketOfSlot_.push_back(bucket);
    const int32_t index = int32_t(slots_.size() - 1);
    buckets_[bucket] = index;
    bytesInUse_ += kSlotBytes;
    return index;
}

int TileCache::probe(const TileKey& key, int mode)
{
    if (bucketCount_ == 0)
        return -1;
    const uint64_t h = key.packed();
    // Probes bucket (h + i*i) mod bucketCount for i below capacity_; a key needing more steps
    // counts as absent or unplaceable. Insert takes the first empty bucket, making a new slot, or
    // the first slot whose value was evicted, overwriting its key. Find stops at the first empty
    // bucket, and at a matching key reports the slot only while its value is held.
    for (uint64_t i = 0; i < capacity_; ++i) {
        const uint32_t bucket = uint32_t((h + i * i) % bucketCount_);
        const int32_t slot = buckets_[bucket];
        if (mode == INSERT) {
            if (slot < 0)
                return newSlot(key, bucket);
            if (!slots_[size_t(slot)].value) {
                slots_[size_t(slot)].key = key;
                return slot;
            }
        } else {
            if (slot < 0)
                return -1;
            if (slots_[size_t(slot)].key == key)
                return slots_[size_t(slot)].value ? slot : -1;
        }
    }
    return -1;
}

// Also works on a slot that is not in the list: with no neighbours and being neither head nor
// tail, only its own links are reset.
void TileCache::unlink(int slot)
{
    TileCacheSlot& s = slots_[size_t(slot)];
    if (s.previous >= 0)
        slots_[size_t(s.previous)].next = s.next;
    else if (head_ == slot)
        head_ = s.next;
    if (s.next >= 0)
        slots_[size_t(s.next)].previous = s.previous;
    else if (tail_ == slot)
        tail_ = s.previous;
    s.next = s.previous = -1;
}

void TileCache::pushFront(int slot)
{
    TileCacheSlot& s = slots_[size_t(slot)];
    s.previous = -1;
    s.next = head_;
    if (head_ >= 0)
        slots_[size_t(head_)].previous = slot;
    head_ = slot;
    if (tail_ < 0)
        tail_ = slot;
}

// Only the value is released; count_ drops, but the slot stays reachable from its bucket for
// reuse.
void TileCache::evictOldest()
{
    const int slot = tail_;
    if (slot < 0)
        return;
    unlink(slot);
    --count_;
    slots_[size_t(slot)].value.reset();
}

CachedValue* TileCache::find(const TileKey& key)
{
    const int slot = probe(key, FIND);
    return slot < 0 ? nullptr : slots_[size_t(slot)].value.get();
}

CachedValue* TileCache::findAndTouch(const TileKey& key)
{
    const int slot = probe(key, FIND);
    if (slot < 0)
        return nullptr;
    unlink(slot);
    pushFront(slot);
    return slots_[size_t(slot)].value.get();
}

bool TileCache::insert(const TileKey& key, std::unique_ptr<CachedValue> value)
{
    // A key held already is replaced in place rather than stored twice.
    int slot = probe(key, FIND);
    // The slot leaves the list and the count before the new value goes in, so the steps below
    // re-add it at the head exactly once.
    if (slot >= 0) {
        unlink(slot);
        --count_;
        slots_[size_t(slot)].value.reset();
    } else {
        // Room is made before probing, so the slots just evicted are open to the insert probe.
        while (count_ + 1 > capacity_ && tail_ >= 0)
            evictOldest();
        slot = probe(key, INSERT);
    }
    // With no slot found, the value is destroyed with its unique_ptr; entries evicted above stay
    // evicted.
    if (slot < 0)
        return false;
    slots_[size_t(slot)].value = std::move(value);
    pushFront(slot);
    ++count_;
    // The new slot is never evicted here. Because eviction does not lower bytesInUse_, once the
    // total exceeds the budget this loop evicts every other entry.
    while (bytesInUse_ > budget_ && tail_ >= 0 && tail_ != slot)
        evictOldest();
    return true;
}

int storeResponse(QVStream& response, ImageReader& reader, TileCache& cache)
{
    const int32_t bands = reader.bandCount();
    return bands > 0 ? storeResponse(response, uint32_t(bands), cache) : QB_STS_NOT_CONVERTIBLE;
}

int storeResponse(QVStream& response, uint32_t bandCount, TileCache& cache)
{
    // A band count above INT32_MAX turns negative here and is refused like zero.
    const int32_t bands = int32_t(bandCount);
    if (bands <= 0)
        return QB_STS_NOT_CONVERTIBLE;
    MessageList list{uint32_t(bands)};
    if (!list.read(response))
        return QB_STS_NOT_CONVERTIBLE;
    // subband and block carry over between messages. An index message sets one of them for the
    // data messages after it, and a tile also sets block to its own index.
    int64_t subband = -1, block = -1;
    for (const auto& message : list) {
        switch (message->type()) {
        case MSG_SUBBAND_INDEX: subband = static_cast<const IndexMessage&>(*message).index; break;
        case MSG_BLOCK_INDEX: block = static_cast<const IndexMessage&>(*message).index; break;
        case MSG_TILE_DATA: {
            const auto& tile = static_cast<const TileDataMessage&>(*message);
            block = tile.index;
            // Keys hold 16-bit numbers; anything wider is no key of this image.
            if (subband < 0 || subband > 0xFFFF || tile.index > 0xFFFF)
                break;
            auto value = std::make_unique<CachedTile>(uint32_t(bands));
            // A tile marked noData is stored with an empty band array, which hasNoBands reports.
            if (tile.noData) {
                value->bands.clear();
            } else {
                if (tile.bands.size() != size_t(bands))
                    return QB_STS_NOT_CONVERTIBLE;
                for (int32_t b = 0; b < bands; ++b) {
                    const TileBandRecord& record = tile.bands[size_t(b)];
                    CachedTileBand& entry = value->bands[size_t(b)];
                    // Empty band records keep their default entry: marked empty, with no data.
                    if (record.empty)
                        continue;
                    entry.empty = false;
                    std::memcpy(entry.header, record.header, sizeof entry.header);
                    entry.data = record.data;
                    entry.value = record.value;
                }
            }
            // The result of insert is not checked: a value that finds no slot is dropped, and the
            // call still returns 0.
            cache.insert(TileKey(uint16_t(subband), uint16_t(tile.index)), std::move(value));
            break;
        }
        case MSG_PACKET_DATA: {
            const auto& packet = static_cast<const PacketDataMessage&>(*message);
            if (packet.bands.size() != size_t(bands))
                return QB_STS_NOT_CONVERTIBLE;
            // Packet index 0xFFFF is the whole-tile marker, so such a packet would share its
            // tile's key and is skipped. Packets that come before any subband or block index are
            // skipped too.
            if (subband < 0 || subband > 0xFFFF || block < 0 || block > 0xFFFF || packet.index >= TileKey::kWholeTile)
                break;
            auto value = std::make_unique<CachedPacket>(uint32_t(bands));
            for (int32_t b = 0; b < bands; ++b)
                value->setBand(uint32_t(b), packet.bands[size_t(b)]);
            cache.insert(TileKey(uint16_t(subband), uint16_t(block), uint16_t(packet.index)), std::move(value));
            break;
        }
        default: break;
        }
    }
    return 0;
}

} // namespace Quorvel
