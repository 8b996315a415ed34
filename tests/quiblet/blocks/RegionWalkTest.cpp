// The walks over the code blocks of an image for a region pass over the blocks outside it a run
// at a time: what they write must be what a visit of every block one by one writes.
#include "format/og3/BlockRegionFilter.h"
#include "format/wavelet/BlockOrder.h"
#include "image/LevelGeometry.h"
#include "quiblet/alloc/EncodingSettings.h"
#include "quiblet/alloc/RateAllocator.h"
#include "quiblet/alloc/BlockMover.h"
#include "quiblet/blocks/BlockStore.h"
#include "quiblet/document/RunList.h"
#include "support/QVDynamicMemStream.h"
#include "tests/common/OG3TestRecord.h"
#include "tests/quiblet/alloc/SegmentFixtures.h"
#include "tests/quiblet/blocks/RunListTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quorvel {
namespace {

// Parameters for makeTestRecord, with four bit planes added by recordOf; cropped adds a fixed crop
// window.
struct Image {
    uint32_t width, height;
    int levels, blockSize, bands;
    bool cropped;
};

// Sizes that are not multiples of the block size, 0 to 3 levels, blocks of 4, 8 and 16, one or
// three bands, two of them cropped.
const Image kImages[] = {
    {37, 29, 0, 4, 1, false}, {37, 29, 1, 8, 3, false}, {64, 48, 2, 4, 1, true},
    {61, 70, 3, 8, 3, false}, {100, 90, 3, 16, 1, true}, {45, 33, 2, 16, 3, false},
};

OG3ImageInfoRecord recordOf(const Image& image)
{
    OG3ImageInfoRecord record = makeTestRecord(image.width, image.height, image.levels, image.blockSize,
                                               image.bands, 4);
    if (image.cropped) {
        record.cropped = true;
        // The crop window sits at level 1 when the image has levels and at full resolution
        // otherwise.
        record.cropLevel = uint8_t(image.levels > 0 ? 1 : 0);
        record.cropX0 = 3;
        record.cropY0 = 2;
        record.cropX1 = 17;
        record.cropY1 = 13;
        record.derive();
    }
    return record;
}

// Inclusive rectangles in the coordinates of a level of the given size.
std::vector<RegionRect> regionsOf(int32_t width, int32_t height)
{
    // For a 37 x 29 level the inside rectangle is 9,9-18,14 and the lower right edge 34,27-36,28.
    return {
        {0, 0, width - 1, height - 1},                  // whole
        {width / 4, height / 3, width / 2, height / 2}, // inside
        {width - 3, height - 2, width - 1, height - 1}, // lower right edge
        {0, height / 2, 2, height - 1},                 // left edge
        {1, 1, 1, 1},                                   // one pixel, one block
        {width / 2, 0, width - 1, 0},                   // top row
    };
}

// Full-resolution rectangles, the empty one among them.
std::vector<RegionRect> fullRegionsOf(const OG3ImageInfoRecord& record)
{
    std::vector<RegionRect> regions = regionsOf(int32_t(record.width), int32_t(record.height));
    // x1 and y1 lie below x0 and y0, so this rectangle holds no pixel.
    regions.push_back({9, 9, 8, 8});
    return regions;
}

// Every block of the walk, one by one, and whether it meets.
std::vector<std::pair<BlockKey, bool>> blockByBlock(const OG3ImageInfoRecord& record, int kind,
                                                    const std::function<bool(const BlockKey&)>& meets)
{
    std::vector<std::pair<BlockKey, bool>> out;
    std::unique_ptr<BlockOrder> order = createBlockOrder(kind);
    EXPECT_TRUE(order->start(record));
    // advance(1) steps one block at a time, so every block the order yields is listed.
    for (; order->key().isNotEnd(); order->advance(1))
        out.emplace_back(order->key(), meets(order->key()));
    return out;
}

TEST(RegionWalk, MissedRunsAreTheBlocksOutsideTheRegionThatFollowInTheWalk)
{
    for (const Image& image : kImages) {
        const OG3ImageInfoRecord record = recordOf(image);
        for (const RegionRect& region : fullRegionsOf(record)) {
            // Each full-resolution rectangle is tried at every level from 0 to the image's number
            // of levels.
            for (int level = 0; level <= image.levels; ++level) {
                BlockRegionFilter filter(record, true);
                filter.setLevel(level);
                filter.setRegion(region.x0, region.y0, region.x1, region.y1);
                // The filter is set up once per region and level and shared across the three
                // orders.
                for (int kind : {kBlockOrderAscending, kBlockOrderDescending, kBlockOrderMapped}) {
                    SCOPED_TRACE(testing::Message() << image.width << "x" << image.height << " levels "
                                                    << image.levels << " blocks " << image.blockSize << " region "
                                                    << region.x0 << "," << region.y0 << "-" << region.x1 << ","
                                                    << region.y1 << " level " << level << " kind " << kind);
                    const auto walk =
                        blockByBlock(record, kind, [&](const BlockKey& key) { return filter.intersects(key); });
                    std::unique_ptr<BlockOrder> order = createBlockOrder(kind);
                    ASSERT_TRUE(order->start(record));
                    for (size_t i = 0; i < walk.size(); ++i) {
                        const BlockKey& key = walk[i].first;
                        // The run of missed blocks of the key's subband that follow it in the walk.
                        uint64_t run = 0;
                        // Counts the missed blocks from i on that stay in the key's subband with
                        // block numbers rising by one; for missed blocks 4, 5, 6 followed by a
                        // block 7 that meets, the run is 3 at block 4 and 1 at block 6, and 0 at a
                        // block that meets.
                        while (i + run < walk.size() && !walk[i + run].second &&
                               walk[i + run].first.subband == key.subband &&
                               walk[i + run].first.blockNumber == key.blockNumber + int32_t(run))
                            ++run;
                        // The mapped order is checked for passing a single block at a time.
                        if (kind == kBlockOrderMapped)
                            run = 1;
                        // missesFrom is zero exactly for the blocks that meet the region.
                        ASSERT_EQ(filter.missesFrom(key) == 0, walk[i].second) << key.blockNumber;
                        if (!walk[i].second) {
                            // passable turns the filter's misses from this key into the number of
                            // blocks the order may skip, which must equal the run counted above.
                            ASSERT_EQ(order->passable(filter.missesFrom(key)), run)
                                << int(key.subband) << " " << key.blockNumber;
                        }
                    }
                }
            }
        }
    }
}

// The blocks a region in the coordinates of a level needs, as the walks work them out.
std::unique_ptr<BlockRegionFilter> levelFilter(const OG3ImageInfoRecord& record, const RegionRect& region, int level)
{
    RegionRect full;
    const LevelSize size{int32_t(record.width), int32_t(record.height)};
    // The level rectangle is mapped up to full resolution, the coordinates setRegion takes.
    EXPECT_EQ(mapRectBetweenLevels(region, -level, size, 0, full), 0);
    auto filter = std::make_unique<BlockRegionFilter>(record, false);
    filter->setLevel(level);
    filter->setRegion(full.x0, full.y0, full.x1, full.y1);
    // The filter comes back with its level and full-resolution region set, ready to test keys
    // against.
    return filter;
}

TEST(RegionWalk, HeaderRequestsAndMeasuresOfAFreshStoreAreThoseOfABlockByBlockWalk)
{
    for (const Image& image : kImages) {
        const OG3ImageInfoRecord record = recordOf(image);
        BlockStore store(record);
        // The store is initialised but never filled, so every block a region needs is missing.
        ASSERT_EQ(store.init(97, 1000), 0);
        for (int level = 0; level <= image.levels; ++level) {
            // Rounds up: a 37-pixel width is ((37 - 1) >> 1) + 1 = 19 at level 1 and ((37 - 1) >>
            // 2) + 1 = 10 at level 2.
            const int32_t width = int32_t(((record.width - 1) >> level) + 1);
            const int32_t height = int32_t(((record.height - 1) >> level) + 1);
            for (const RegionRect& region : regionsOf(width, height)) {
                SCOPED_TRACE(testing::Message() << image.width << "x" << image.height << " levels " << image.levels
                                                << " blocks " << image.blockSize << " region " << region.x0 << ","
                                                << region.y0 << "-" << region.x1 << "," << region.y1 << " level "
                                                << level);
                const std::unique_ptr<BlockRegionFilter> filter = levelFilter(record, region, level);
                const auto walk =
                    blockByBlock(record, kBlockOrderAscending, [&](const BlockKey& key) { return filter->intersects(key); });
                RunListWriter expected;
                expected.init(kBlockOrderAscending, -1);
                uint32_t blockBands = 0;
                for (const auto& [key, meets] : walk) {
                    // A meeting block adds one run of bitPlaneCount per band, flagged true; a
                    // missed block adds one run of bitPlaneCount * bandCount, flagged false: with
                    // 3 bands of 4 planes, three runs of 4 against one run of 12.
                    for (int band = 0; band < (meets ? record.bandCount : 1); ++band)
                        expected.addRun(meets ? record.bitPlaneCount : uint64_t(record.bitPlaneCount) * record.bandCount,
                                        meets);
                    // Only meeting blocks count, each with all its bands.
                    blockBands += meets ? record.bandCount : 0;
                }
                RunListWriter written;
                written.init(kBlockOrderAscending, -1);
                // The store must write the same runs as that block-by-block list.
                ASSERT_EQ(store.exportMissingRuns(region, level, written), 0);
                EXPECT_EQ(runsOf(written), runsOf(expected));

                RegionMeasure measure;
                ASSERT_EQ(store.measureRegion(region, level, measure), 0);
                EXPECT_EQ(measure.blockBands, blockBands);
                // A fresh store is complete only for a region that needs no block-band.
                EXPECT_EQ(measure.complete, blockBands == 0);
            }
        }
    }
}

TEST(RegionWalk, DataRequestsWithoutLimitsRecordTheKeysOfABlockByBlockWalk)
{
    for (const Image& image : kImages) {
        const OG3ImageInfoRecord record = recordOf(image);
        SegmentSource source(record);
        // Every key known and missing, so that every key of a block meeting the region is recorded.
        const auto all = blockByBlock(record, kBlockOrderAscending, [](const BlockKey&) { return true; });
        for (const auto& [block, meets] : all) {
            for (uint16_t band = 0; band < record.bandCount; ++band)
                for (uint8_t p = 0; p < record.bitPlaneCount; ++p)
                    source.put(BlockKey{block.blockNumber, band, block.subband, p}, {10u + p, 0x3F80});
        }
        // A cropped image is checked from its crop level up, skipping finer levels.
        const int lowest = record.cropped ? record.cropLevel : 0;
        for (int level = lowest; level <= image.levels; ++level) {
            const int32_t width = int32_t(((record.width - 1) >> level) + 1);
            const int32_t height = int32_t(((record.height - 1) >> level) + 1);
            std::vector<RegionRect> regions = regionsOf(width, height);
            // A cropped image's crop window, the region its settings start with.
            if (record.cropped && level == record.cropLevel)
                regions.push_back({record.cropX0, record.cropY0, record.cropX1, record.cropY1});
            for (const RegionRect& region : regions) {
                SCOPED_TRACE(testing::Message() << image.width << "x" << image.height << " levels " << image.levels
                                                << " blocks " << image.blockSize << " region " << region.x0 << ","
                                                << region.y0 << "-" << region.x1 << "," << region.y1 << " level "
                                                << level);
                EncodingSettings settings(nullptr, nullptr, record);
                // Level and region pairs the settings refuse are skipped rather than failed.
                if (settings.setLevel(level) != 0 || settings.setRegion(region) != 0)
                    continue;
                KeyLog log;
                auto allocator = createAllocator(settings, log, source);
                // Request mode with no limits set, so the mover is expected to finish every item.
                allocator->setRequestMode(true);
                ASSERT_EQ(allocator->createMover(kBlockOrderAscending, settings, source)->run(), 0);
                // doneItems equal to totalItems shows the run went through every item.
                EXPECT_EQ(allocator->doneItems(), allocator->totalItems());

                const std::unique_ptr<BlockRegionFilter> filter = levelFilter(record, region, level);
                const auto walk = blockByBlock(record, kBlockOrderAscending,
                                               [&](const BlockKey& key) { return filter->intersects(key); });
                std::vector<std::pair<BlockKey, bool>> expected;
                for (const auto& [block, meets] : walk) {
                    for (uint16_t band = 0; band < record.bandCount; ++band)
                        for (uint8_t p = 0; p < record.bitPlaneCount; ++p)
                            expected.emplace_back(meets ? BlockKey{block.blockNumber, band, block.subband, p} : BlockKey{},
                                                  meets);
                }
                std::vector<std::pair<BlockKey, bool>> calls;
                for (const KeyLog::Call& call : log.calls)
                    calls.emplace_back(call.key, call.recorded);
                // The log must list the calls in the walk's order, with each key recorded exactly
                // when its block meets the region.
                EXPECT_EQ(calls, expected);
            }
        }
    }
}

} // namespace
} // namespace Quorvel
