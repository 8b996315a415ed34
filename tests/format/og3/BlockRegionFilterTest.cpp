#include "format/og3/BlockRegionFilter.h"

#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

using namespace Quorvel;

TEST(BlockRegionFilter, SubbandsIncludedPerLevel)
{
    const OG3ImageInfoRecord record = makeTestRecord(256, 256, 3, 16);   // subbands 0..12
    BlockRegionFilter filter(record, false);
    const struct {
        int subband;
        int deepestLevel;   // included for levels 0..deepestLevel
    } cases[] = {
        {0, 3}, {1, 3}, {2, 2}, {3, 2}, {4, 2},   // level 1 (coarsest); its refinement band one further
        {5, 2}, {6, 1}, {8, 1},                   // level 2
        {9, 0}, {10, 0}, {12, 0},                 // the finest level: its refinement band too
    };
    for (const auto& c : cases) {
        for (int level = 0; level <= 4; ++level) {
            filter.setLevel(level);
            EXPECT_EQ(filter.isSubbandIncluded(c.subband), level <= c.deepestLevel) << c.subband << " " << level;
        }
    }
}

TEST(BlockRegionFilter, BlocksMeetingTheRegion)
{
    // One level, 64 x 64, blocks of 8: the four level-1 subbands are 32 x 32 (four blocks across).
    const OG3ImageInfoRecord record = makeTestRecord(64, 64, 1, 8);
    for (bool precompute : {false, true}) {
        BlockRegionFilter filter(record, precompute);
        filter.setLevel(0);
        const struct {
            int32_t x0, y0, x1, y1;
            BlockKey key;
            bool intersects, straddles;
        } cases[] = {
            {0, 0, 63, 63, {5, 0, 2, 0}, true, false},     // the whole image holds every block
            {0, 0, 15, 15, {0, 0, 4, 0}, true, false},     // subband 4 needs columns and rows 0..8
            {0, 0, 15, 15, {1, 0, 4, 0}, true, true},      // column 8 only touches its first column
            {0, 0, 15, 15, {2, 0, 4, 0}, false, false},
            {40, 40, 47, 47, {10, 0, 1, 0}, true, true},   // low band around the region, wider by the filters
            {40, 40, 47, 47, {0, 0, 1, 0}, false, false},
            {60, 0, 63, 3, {3, 0, 3, 0}, true, true},
        };
        for (const auto& c : cases) {
            filter.setRegion(c.x0, c.y0, c.x1, c.y1);
            EXPECT_EQ(filter.intersects(c.key), c.intersects) << c.x0 << " " << c.key.subband << "/" << c.key.blockNumber;
            EXPECT_EQ(filter.straddles(c.key), c.straddles) << c.x0 << " " << c.key.subband << "/" << c.key.blockNumber;
        }
        // A subband outside the level meets nothing.
        filter.setRegion(0, 0, 63, 63);
        filter.setLevel(1);
        EXPECT_FALSE(filter.intersects(BlockKey{0, 0, 4, 0}));
        EXPECT_TRUE(filter.intersects(BlockKey{0, 0, 0, 0}));
    }
}
