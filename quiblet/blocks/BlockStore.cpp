/*
 * Holds the block store's slot bookkeeping, its whole-block reads, region measuring and pinning,
 * and its import from another block source. A slot index from map_ names both a key and its
 * SlotValue in values_, and lookup, insert and erase keep the two in step. Operations after init
 * take lock_ and check ready() before using either table. Region operations map the region with
 * mapRectBetweenLevels, then walk blocks in ascending order through forEachBlockInRegion. Imports
 * that change anything raise the generation, which tells readers to reload.
 */
#include "quiblet/blocks/BlockStore.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/BlockKeyCursor.h"
#include "format/og3/BlockRegionFilter.h"
#include "format/og3/BlockSource.h"
#include "format/wavelet/BlockOrder.h"
#include "format/wavelet/PassSegmentList.h"

#include <algorithm>
#include <new>

namespace Quorvel {

namespace {

// The sum is taken in 64 bits and clamped rather than wrapped: a total of 4294967000 plus 500
// gives 4294967295.
void addSaturating(uint32_t& total, uint64_t amount)
{
    const uint64_t sum = uint64_t(total) + amount;
    total = sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
}

} // namespace

BlockStore::BlockStore(const OG3ImageInfoRecord& record) : BlockCacheBase(record) {}

BlockStore::~BlockStore()
{
    lock_.destroy();
}

int BlockStore::init(uint32_t bucketCount, uint32_t capacity)
{
    // Segments are indexed by bit plane in a PassSegmentList, so a record with more planes than a
    // list holds, or with no bands, is refused before anything is allocated.
    if (record_.bitPlaneCount > PassSegmentList::kCapacity || record_.bandCount == 0)
        return DB_STS_MALFORMED;
    if (const int status = map_.init(bucketCount, capacity))
        return status;
    // Values, like the map's slots, are made page by page as blocks arrive: a store sized for a
    // large image costs almost nothing until the server sends something.
    if (!values_.reset(capacity))
        return DB_STS_NO_MEMORY;
    // The lock is set up last, and its status is what init returns.
    return lock_.init();
}

BlockStore::SlotValue* BlockStore::lookup(const BlockBandKey& key)
{
    // A slot returned by the map always has its value page made, because insert removes the key
    // again when the page cannot be allocated. Touching the slot moves it to the head of the
    // recency list, so it is evicted later.
    const int32_t slot = map_.find(key);
    if (slot == BlockSlotMap::kNone)
        return nullptr;
    map_.touch(slot);
    return &values_[uint32_t(slot)];
}

const BlockStore::SlotValue* BlockStore::peek(const BlockBandKey& key) const
{
    // Unlike lookup, this leaves the eviction order alone, so that packets can be checked before
    // anything is committed.
    const int32_t slot = map_.find(key);
    return slot == BlockSlotMap::kNone ? nullptr : &values_[uint32_t(slot)];
}

BlockStore::SlotValue* BlockStore::insert(const BlockBandKey& key)
{
    // The map may evict its least recently used unpinned slot here; the value left in that slot is
    // overwritten below.
    const int32_t slot = map_.insert(key);
    if (slot == BlockSlotMap::kNone)
        return nullptr;
    SlotValue* value = values_.make(uint32_t(slot));
    // With no page, the key is taken out of the map again, so that no key maps to an unmade value.
    if (value == nullptr) {
        map_.erase(key);
        return nullptr;
    }
    // Frees the previous occupant's segment list, whether it was evicted or erased.
    value->list.reset();
    value->state = SlotState::Absent;
    return value;
}

void BlockStore::erase(const BlockBandKey& key)
{
    const int32_t slot = map_.erase(key);
    if (slot == BlockSlotMap::kNone)
        return;
    // The slot stays allocated for reuse; only the segment list is freed.
    values_[uint32_t(slot)].list.reset();
    values_[uint32_t(slot)].state = SlotState::Absent;
}

size_t BlockStore::reservedBytes()
{
    ScopedLock hold(&lock_);
    // Counts only the two tables, not the segment lists they point to.
    return map_.allocatedBytes() + values_.allocatedBytes();
}

bool BlockStore::probe(const BlockKey& key)
{
    ScopedLock hold(&lock_);
    if (!ready())
        return false;
    // A band the server reported empty says nothing of the block's other bands.
    for (uint16_t band = 0; band < record_.bandCount; ++band) {
        // The key's own band and bit plane are ignored: every band of the block and subband is
        // tried. Each band that is found is also touched.
        const SlotValue* value = lookup(bandKey(key, band));
        if (value != nullptr && value->state == SlotState::List)
            return true;
    }
    return false;
}

int BlockStore::copyBlock(const BlockKey& key, BlockEntry* entries)
{
    ScopedLock hold(&lock_);
    const uint32_t planes = record_.bitPlaneCount;
    for (uint16_t band = 0; band < record_.bandCount; ++band) {
        // Row layout is band times planes plus plane: with 8 planes, band 2 plane 5 is
        // entries[21].
        BlockEntry* row = entries + size_t(band) * planes;
        for (uint32_t p = 0; p < planes; ++p)
            row[p].clear();
        const SlotValue* value = ready() ? lookup(bandKey(key, band)) : nullptr;
        if (value == nullptr || value->state != SlotState::List)
            continue;
        const PassSegmentList& list = *value->list;
        // Planes above both highest planes hold nothing, so the copy stops there. It is also
        // bounded by the caller's plane count.
        const int last = std::max<int>(list.highestSlopePlane(), list.highestDataPlane());
        for (int p = 0; p <= last && uint32_t(p) < planes; ++p) {
            const BlockEntry& stored = list.segment(p);
            if (stored.isPresent())
                row[p].copyFrom(stored);
        }
    }
    return 0;
}

template <class Visit> int BlockStore::forEachBlockInRegion(const RegionRect& region, int level, Visit visit)
{
    RegionRect full;
    const LevelSize size{int32_t(record_.width), int32_t(record_.height)};
    // A failing conversion returns its status with nothing visited. When the order cannot be made,
    // 0 is returned, also with nothing visited.
    if (const int status = mapRectBetweenLevels(region, -level, size, 0, full))
        return status;
    std::unique_ptr<BlockOrder> order = createBlockOrder(kBlockOrderAscending);
    if (!order || !order->start(record_))
        return 0;
    BlockRegionFilter filter(record_, true);
    // Negative levels are clamped to 0 for the filter.
    filter.setLevel(std::max(level, 0));
    filter.setRegion(full.x0, full.y0, full.x1, full.y1);
    order->reset();
    while (order->key().isNotEnd()) {
        const bool meets = filter.intersects(order->key());
        if (meets)
            visit(order->key());
        // The blocks outside a small region of a large image are passed over a run at a time.
        order->advance(meets ? 1 : order->passable(filter.missesFrom(order->key())));
    }
    return 0;
}

int BlockStore::measureRegion(const RegionRect& region, int level, RegionMeasure& measure)
{
    // The measure is reset before the lock is taken, so a failing call still leaves zeroed counts
    // with complete set to true.
    measure = RegionMeasure();
    ScopedLock hold(&lock_);
    if (!ready())
        return DB_STS_NOT_FOUND;
    const int status = forEachBlockInRegion(region, level, [&](const BlockKey& key) {
        for (uint16_t band = 0; band < record_.bandCount; ++band) {
            // Counts one slot for each band of each visited key, whatever the store holds.
            ++measure.blockBands;
            const SlotValue* value = lookup(bandKey(key, band));
            // A band the map lacks, or holds as Absent, makes the region incomplete. A known-empty
            // band counts as known but adds no segments.
            if (value == nullptr || value->state == SlotState::Absent) {
                measure.complete = false;
                continue;
            }
            if (value->state != SlotState::List)
                continue;
            const PassSegmentList& list = *value->list;
            const int last = std::max<int>(list.highestSlopePlane(), list.highestDataPlane());
            for (int p = 0; p <= last; ++p) {
                const BlockEntry& entry = list.segment(p);
                if (!(entry.flags & BlockEntry::kLengthKnown))
                    continue;
                // Segments without a known length are skipped. Those whose data is also present
                // add to the data totals as well.
                addSaturating(measure.lengthCount, 1);
                addSaturating(measure.lengthBytes, entry.size);
                if (entry.flags & BlockEntry::kDataPresent) {
                    addSaturating(measure.dataCount, 1);
                    addSaturating(measure.dataBytes, entry.size);
                }
            }
        }
    });
    if (status)
        return status;
    // A region needing more slots than the store has can never be complete: say so, so that
    // nobody waits for it.
    if (measure.blockBands > map_.capacity())
        return DB_STS_NO_MEMORY;
    return 0;
}

int BlockStore::pinOrUnpin(const RegionRect& region, int level, bool pin)
{
    ScopedLock hold(&lock_);
    if (!ready())
        return DB_STS_NOT_FOUND;
    return forEachBlockInRegion(region, level, [&](const BlockKey& key) {
        for (uint16_t band = 0; band < record_.bandCount; ++band) {
            const int32_t slot = map_.find(bandKey(key, band));
            // Only bands holding segment lists are pinned or unpinned. The results of pin and
            // unpin are ignored.
            if (slot == BlockSlotMap::kNone || values_[uint32_t(slot)].state != SlotState::List)
                continue;
            map_.touch(slot);
            if (pin)
                map_.pin(slot);
            else
                map_.unpin(slot);
        }
    });
}

int BlockStore::pinRegion(const RegionRect& region, int level)
{
    return pinOrUnpin(region, level, true);
}

int BlockStore::unpinRegion(const RegionRect& region, int level)
{
    return pinOrUnpin(region, level, false);
}

int BlockStore::importFromSource(BlockSource& source)
{
    BlockKeyCursor cursor;
    // When the cursor cannot be set up, 0 is returned before the lock is taken, and nothing is
    // imported.
    if (!cursor.init(record_, kBlockOrderAscending))
        return 0;
    ScopedLock hold(&lock_);
    if (!ready())
        return DB_STS_NOT_FOUND;
    bool changed = false;
    int status = 0;
    // Walks every key of the image in ascending order. A status from the source stops the walk.
    for (; cursor.key().isNotEnd(); cursor.advance(1)) {
        const BlockKey& key = cursor.key();
        bool present = false;
        if ((status = source.probe(present, key)) != 0)
            break;
        if (!present)
            continue;
        // One slot per code block, subband and the key's own band, shared by all of its bit
        // planes.
        const BlockBandKey slotKey = bandKey(key, key.band);
        SlotValue* value = lookup(slotKey);
        if (value == nullptr || value->state != SlotState::List) {
            // A known-empty value is dropped first, because the map inserts only keys that are not
            // yet present.
            if (value != nullptr)
                erase(slotKey);
            value = insert(slotKey);
            if (value == nullptr)
                continue;   // every slot pinned: the segment is not kept
            value->list.reset(new (std::nothrow) PassSegmentList);
            if (!value->list) {
                erase(slotKey);
                status = DB_STS_NO_MEMORY;
                break;
            }
            value->state = SlotState::List;
        }
        BlockEntry entry;
        if ((status = source.fetchBlock(key, entry)) != 0)
            break;
        bool takeOwnership = true;
        // Stores the fetched entry at the key's plane.
        value->list->setSegment(key.bitPlane, entry, takeOwnership);
        changed = true;
    }
    // Readers must see what arrived even when the import stopped part way.
    if (changed)
        raiseGeneration();
    return status;
}

} // namespace Quorvel
