// The block store's run lists: what a region still lacks, written as a run list, and the import
// of an answer's block packets along a run list.
#include "quiblet/blocks/BlockStore.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/BlockKeyCursor.h"
#include "format/og3/BlockRegionFilter.h"
#include "format/wavelet/BlockOrder.h"
#include "format/wavelet/PassSegmentList.h"
#include "quiblet/document/RunList.h"
#include "support/QVStream.h"

#include <deque>
#include <new>

namespace Quorvel {

namespace {

// Data packets carry no length: their bytes can only be told apart from the next packet's
// when an earlier answer gave the segment's length (the block may have been evicted since).
bool framed(const BlockEntry& entry)
{
    return !(entry.flags & BlockEntry::kDataPresent) || (entry.flags & BlockEntry::kLengthKnown);
}

} // namespace

int BlockStore::exportMissingRuns(const RegionRect& region, int level, RunListWriter& writer)
{
    RegionRect full;
    const LevelSize size{int32_t(record_.width), int32_t(record_.height)};
    if (const int status = mapRectBetweenLevels(region, -level, size, 0, full))
        return status;
    std::unique_ptr<BlockOrder> order = createBlockOrder(writer.code());
    if (!order || !order->start(record_))
        return DB_STS_NOT_FOUND;
    BlockRegionFilter filter(record_, true);
    filter.setLevel(std::max(level, 0));
    filter.setRegion(full.x0, full.y0, full.x1, full.y1);
    const uint64_t planes = record_.bitPlaneCount;
    ScopedLock hold(&lock_);
    if (!ready())
        return DB_STS_NOT_FOUND;
    for (order->reset(); order->key().isNotEnd(); order->advance(1)) {
        const BlockKey& key = order->key();
        if (!filter.intersects(key)) {
            // The blocks outside a small region of a large image are passed over a run at a time.
            const uint64_t blocks = order->passable(filter.missesFrom(key));
            if (const int status = writer.addRun(planes * record_.bandCount * blocks, false))
                return status;
            if (blocks > 1)
                order->advance(blocks - 1);
            continue;
        }
        for (uint16_t band = 0; band < record_.bandCount; ++band) {
            const SlotValue* value = lookup(bandKey(key, band));
            int status = 0;
            if (value != nullptr && value->state == SlotState::KnownEmpty) {
                status = writer.addRun(planes, false);
            } else if (value == nullptr || value->state == SlotState::Absent ||
                       value->list->highestSlopePlane() < 0) {
                status = writer.addRun(planes, true);
            } else {
                const uint64_t known = uint64_t(value->list->highestSlopePlane()) + 1;
                status = writer.addRun(known, false);
                if (status == 0 && known < planes)
                    status = writer.addRun(planes - known, true);
            }
            if (status)
                return status;
        }
    }
    return 0;
}

int BlockStore::importRuns(RunListReader& reader, QVStream& packets)
{
    BlockKeyCursor cursor;
    if (!cursor.init(record_, reader.code()))
        return DB_STS_NOT_FOUND;
    if (const int status = reader.rewind())
        return status;
    ScopedLock hold(&lock_);
    if (!ready())
        return DB_STS_NOT_FOUND;
    // Every packet is read before anything is stored: an answer cut short or at odds with the
    // lengths it follows leaves the store as it was.
    std::deque<PendingSegment> pending;
    if (const int status = readPackets(reader, cursor, packets, pending))
        return status;
    if (commitPackets(pending))
        raiseGeneration();
    return 0;
}

int BlockStore::readPackets(RunListReader& reader, BlockKeyCursor& cursor, QVStream& packets,
                            std::deque<PendingSegment>& pending)
{
    const int auxWidth = record_.auxFieldWidth;
    BlockBandKey group;        // the block-band of the packets being read
    bool groupListed = false;  // whether it holds segments, or will once an earlier packet is stored
    while (!reader.atEnd()) {
        uint64_t count = 0;
        bool wanted = false;
        if (const int status = reader.readRun(count, wanted))
            return status;
        if (!wanted) {
            cursor.advance(count);
            continue;
        }
        // A run never names keys beyond the image: the cursor's end ends it.
        for (uint64_t i = 0; i < count && cursor.key().isNotEnd(); ++i, cursor.advance(1)) {
            const BlockKey& key = cursor.key();
            const BlockBandKey slotKey = bandKey(key, key.band);
            const SlotValue* held = peek(slotKey);
            const bool heldList = held != nullptr && held->state == SlotState::List;
            if (!slotKey.matches(group)) {
                group = slotKey;
                groupListed = heldList;
            }
            PendingSegment& segment = pending.emplace_back();
            segment.slot = slotKey;
            segment.plane = key.bitPlane;
            segment.listed = groupListed;
            // The packet adds to what the store holds of the segment (a data packet's length
            // came with an earlier answer).
            if (heldList && held->list->segment(key.bitPlane).isPresent())
                segment.entry.copyFrom(held->list->segment(key.bitPlane));
            bool lengthPresent = false, dataPresent = false;
            if (const int status = segment.entry.read(packets, lengthPresent, dataPresent, auxWidth))
                return status;
            if (!framed(segment.entry))
                return DB_STS_MALFORMED;
            segment.present = lengthPresent || dataPresent;
            groupListed = groupListed || segment.present;
            // Packets of nothing in a row count once: only the highest plane matters.
            if (!segment.present && pending.size() > 1) {
                PendingSegment& before = pending[pending.size() - 2];
                if (!before.present && before.slot.matches(slotKey)) {
                    before.plane = segment.plane;
                    pending.pop_back();
                }
            }
        }
    }
    // The answer holds exactly one packet per wanted key: bytes left over mean the packets were
    // not the lengths the client was told.
    uint8_t extra = 0;
    if (packets.read(&extra, 1) == 1)
        return DB_STS_MALFORMED;
    return 0;
}

bool BlockStore::commitPackets(std::deque<PendingSegment>& pending)
{
    bool changed = false;
    for (PendingSegment& segment : pending) {
        SlotValue* value = lookup(segment.slot);
        if (value != nullptr && value->state == SlotState::List) {
            if (segment.present) {
                bool takeOwnership = true;
                value->list->setSegment(segment.plane, segment.entry, takeOwnership);
            } else {
                value->list->markNothing(segment.plane);
            }
            changed = true;
            continue;
        }
        // The block-band's segments were evicted (or not kept) since the packet was read: it
        // stays forgotten rather than coming back partial or as known empty.
        if (segment.listed)
            continue;
        if (!segment.present) {
            if (value == nullptr && (value = insert(segment.slot)) != nullptr)
                value->state = SlotState::KnownEmpty;
            continue;
        }
        std::unique_ptr<PassSegmentList> list(new (std::nothrow) PassSegmentList);
        if (!list)
            continue;   // not kept, as if evicted: it is asked for again
        bool takeOwnership = true;
        list->setSegment(segment.plane, segment.entry, takeOwnership);
        if (value == nullptr)
            value = insert(segment.slot);
        if (value == nullptr)
            continue;   // every slot pinned: the block is not kept
        value->list = std::move(list);
        value->state = SlotState::List;
        changed = true;
    }
    return changed;
}

} // namespace Quorvel
