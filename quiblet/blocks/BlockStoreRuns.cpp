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
    if (!values_)
        return DB_STS_NOT_FOUND;
    for (order->reset(); order->key().isNotEnd(); order->advance(1)) {
        const BlockKey& key = order->key();
        if (!filter.intersects(key)) {
            if (const int status = writer.addRun(planes * record_.bandCount, false))
                return status;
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
    const int auxWidth = record_.auxFieldWidth;
    ScopedLock hold(&lock_);
    if (!values_)
        return DB_STS_NOT_FOUND;
    bool changed = false;
    int status = 0;
    while (status == 0 && !reader.atEnd()) {
        uint64_t count = 0;
        bool wanted = false;
        if ((status = reader.readRun(count, wanted)) != 0)
            break;
        if (!wanted) {
            cursor.advance(count);
            continue;
        }
        // A run never names keys beyond the image: the cursor's end ends it.
        for (uint64_t i = 0; i < count && cursor.key().isNotEnd(); ++i, cursor.advance(1)) {
            const BlockKey& key = cursor.key();
            const BlockBandKey slotKey = bandKey(key, key.band);
            SlotValue* value = lookup(slotKey);
            if (value != nullptr && value->state == SlotState::List) {
                if ((status = value->list->readSegment(key.bitPlane, packets, auxWidth)) != 0)
                    break;
                changed = true;
                if (!framed(value->list->segment(key.bitPlane))) {
                    status = DB_STS_MALFORMED;
                    break;
                }
                continue;
            }
            BlockEntry entry;
            bool lengthPresent = false, dataPresent = false;
            if ((status = entry.read(packets, lengthPresent, dataPresent, auxWidth)) != 0)
                break;
            if (!framed(entry)) {
                status = DB_STS_MALFORMED;
                break;
            }
            if (lengthPresent || dataPresent) {
                std::unique_ptr<PassSegmentList> list(new (std::nothrow) PassSegmentList);
                if (!list) {
                    status = DB_STS_NO_MEMORY;
                    break;
                }
                bool takeOwnership = true;
                list->setSegment(key.bitPlane, entry, takeOwnership);
                if (value == nullptr)
                    value = insert(slotKey);
                if (value != nullptr) {   // null: every slot pinned, the block is not kept
                    value->list = std::move(list);
                    value->state = SlotState::List;
                }
                changed = true;
            } else if (value == nullptr) {
                value = insert(slotKey);
                if (value != nullptr)
                    value->state = SlotState::KnownEmpty;
            }
        }
    }
    if (changed)
        raiseGeneration();
    return status;
}

} // namespace Quorvel
