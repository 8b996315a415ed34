/*
 * Walks the block order for both allocators. The plain mover makes one pass per allocator pass: it
 * records each wanted segment of every band and plane of a block in key order and passes runs of
 * blocks outside the region with one skip. The limited mover makes a single pass. It gathers each
 * band's present segments into a candidate and hands one item per band to the allocator, which
 * selects and emits after the last one. Both report progress after every step and stop at the
 * first nonzero status.
 */
#include "quiblet/alloc/BlockMover.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/BlockEntry.h"
#include "format/og3/BlockSource.h"
#include "format/og3/OG3ImageInfoRecord.h"
#include "format/wavelet/BlockOrder.h"
#include "quiblet/alloc/BlockCandidate.h"
#include "quiblet/alloc/EncodingSettings.h"
#include "quiblet/alloc/RateAllocator.h"

#include <memory>
#include <vector>

namespace Quorvel {

namespace {

// Returns null when the kind has no order or the order cannot start on this record; run then
// returns DB_STS_NOT_FOUND.
std::unique_ptr<BlockOrder> startOrder(int kind, const OG3ImageInfoRecord& record)
{
    std::unique_ptr<BlockOrder> order = createBlockOrder(kind);
    if (order && !order->start(record))
        order.reset();
    return order;
}

} // namespace

int PlainBlockMover::run()
{
    const OG3ImageInfoRecord& record = settings_.record();
    std::unique_ptr<BlockOrder> order = startOrder(orderKind_, record);
    if (!order)
        return DB_STS_NOT_FOUND;
    // In request mode a segment counts once its length is known; otherwise its data must be
    // present.
    const uint8_t wantedFlag = allocator_.requestMode() ? BlockEntry::kLengthKnown : BlockEntry::kDataPresent;
    // The recorder steps per block: with 3 bands of 20 planes, 60 keys.
    const uint64_t keysPerBlock = uint64_t(record.bandCount) * record.bitPlaneCount;
    for (uint8_t pass = 0; pass < allocator_.passCount(); ++pass) {
        // Each pass walks the order from its start again.
        order->reset();
        while (order->key().isNotEnd()) {
            BlockKey key = order->key();
            // The blocks outside a small region of a large image are passed over a run at a time.
            uint64_t blocks = 1;
            // Outside the region, passable turns the allocator's miss count into a number of
            // blocks; for 5 blocks with 3 bands and 20 planes, 300 keys are skipped and 15 empty
            // items are counted.
            if (!allocator_.intersects(key)) {
                blocks = order->passable(allocator_.missesFrom(key));
                if (const int status = allocator_.skip(keysPerBlock * blocks))
                    return status;
                if (const int status = allocator_.addEmptyBlocks(record.bandCount * blocks))
                    return status;
            } else {
                // Band outer and plane inner give the same key order as the skips and as the
                // limited allocator's emit.
                for (uint16_t band = 0; band < record.bandCount; ++band) {
                    key.band = band;
                    for (uint8_t p = 0; p < record.bitPlaneCount; ++p) {
                        key.bitPlane = p;
                        BlockEntry segment;
                        // A request needs only to know what is held, not the bytes themselves.
                        if (const int status = allocator_.requestMode() ? source_.readBlockHeader(key, segment)
                                                                        : source_.fetchBlock(key, segment))
                            return status;
                        // A segment without the wanted flag still uses one recorder step.
                        const int status =
                            (segment.flags & wantedFlag) ? allocator_.record(key, segment) : allocator_.skipOne();
                        if (status)
                            return status;
                    }
                }
                // One item per band keeps the plain allocator's item count, and with it the
                // progress fraction, in step with the blocks walked.
                for (uint16_t band = 0; band < record.bandCount; ++band) {
                    if (const int status = allocator_.addBlock(nullptr))
                        return status;
                }
            }
            // After every block or run of blocks; an interrupt or a progress failure ends the walk
            // with that status.
            if (const int status = allocator_.reportProgress())
                return status;
            // Moves past the run just skipped, or past the one block that was recorded.
            order->advance(blocks);
        }
    }
    return 0;
}

int LimitedBlockMover::run()
{
    const OG3ImageInfoRecord& record = settings_.record();
    std::unique_ptr<BlockOrder> order = startOrder(orderKind_, record);
    if (!order)
        return DB_STS_NOT_FOUND;
    // A single pass, one block at a time: blocks outside the region are not skipped as runs,
    // because each band must still take its place as an item.
    for (; order->key().isNotEnd(); order->advance(1)) {
        BlockKey key = order->key();
        // Decided once per block, from the key the order gives.
        const bool inside = allocator_.intersects(key);
        for (uint16_t band = 0; band < record.bandCount; ++band) {
            std::unique_ptr<BlockCandidate> candidate;
            if (inside) {
                key.band = band;
                // One slot per bit plane; planes whose segment is absent stay null.
                std::vector<std::unique_ptr<BlockEntry>> entries(record.bitPlaneCount);
                bool any = false;
                for (uint8_t p = 0; p < record.bitPlaneCount; ++p) {
                    key.bitPlane = p;
                    BlockEntry segment;
                    if (const int status = source_.fetchBlock(key, segment))
                        return status;
                    if (!segment.isPresent())
                        continue;
                    any = true;
                    entries[p] = std::make_unique<BlockEntry>();
                    // The candidate owns its segments, so each present segment is kept in an entry
                    // of its own.
                    entries[p]->copyFrom(segment);
                }
                // A band without a single present segment becomes a null item, like a band outside
                // the region.
                if (any) {
                    // The candidate's key names the band; planeDistortion and emitSelected set the
                    // plane themselves.
                    key.bitPlane = 0;
                    candidate = std::make_unique<BlockCandidate>(record, key, std::move(entries), allocator_);
                }
            }
            // Every band adds one item, null or not, so item positions match the emit order; the
            // last addBlock runs the selection and the emit and returns their status.
            if (const int status = allocator_.addBlock(std::move(candidate)))
                return status;
        }
        if (const int status = allocator_.reportProgress())
            return status;
    }
    return 0;
}

} // namespace Quorvel
