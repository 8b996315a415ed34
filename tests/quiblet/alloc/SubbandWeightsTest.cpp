/*
 * Checks the slope estimate for a block and the SubbandWeights that scale raw slopes by subband,
 * band and blend. It also checks that the weights tell whether a block falls within the level and
 * region set on them.
 */
#include "quiblet/alloc/SubbandWeights.h"

#include "format/og3/OG3ImageInfoRecord.h"
#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

using namespace Quorvel;

TEST(SubbandWeights, SlopeEstimateFollowsSizeSubbandAndPlane)
{
    const OG3ImageInfoRecord record = makeTestRecord(512, 512, 3, 64, 1, 8);
    const BlockKey bottom{0, 0, 0, 7};
    // A 64 × 64 block at its last plane estimates 64 × 64 / 24. One plane higher is four times
    // that, subbands 4 and 6 a sixteenth of it, and subband 1 the same.
    EXPECT_NEAR(blockSlopeEstimate(bottom, record), 64.0 * 64.0 / 24.0, 1e-3);
    EXPECT_FLOAT_EQ(blockSlopeEstimate({0, 0, 0, 6}, record), 4 * blockSlopeEstimate(bottom, record));
    EXPECT_FLOAT_EQ(blockSlopeEstimate({0, 0, 6, 7}, record), 0.0625f * blockSlopeEstimate(bottom, record));
    EXPECT_FLOAT_EQ(blockSlopeEstimate({0, 0, 4, 7}, record), 0.0625f * blockSlopeEstimate(bottom, record));
    EXPECT_FLOAT_EQ(blockSlopeEstimate({0, 0, 1, 7}, record), blockSlopeEstimate(bottom, record));
    EXPECT_EQ(slopeKeyOf(1.0f), 0x3F80);
}

TEST(SubbandWeights, WeightsByBlendBandAndLevel)
{
    OG3ImageInfoRecord record = makeTestRecord(512, 512, 3, 64, 4, 8);
    record.colourCode = 11;
    SubbandWeights weights(record);
    // The last value given to init acts as the blend: 0 keeps the raw slope and 1 gives the
    // estimate, whatever the raw value.
    weights.init(2.0f, 1.0f, -1.0f, 0.0f);
    EXPECT_EQ(weights.weight(3.0f, {0, 0, 0, 0}), 3.0f);     // blend 0: the raw value
    EXPECT_EQ(weights.weight(3.0f, {0, 0, 5, 0}), 1.5f);     // subbands 5 to 8 weigh 0.5
    EXPECT_EQ(weights.weight(3.0f, {0, 0, 9, 0}), 0.75f);    // 9 to 12 weigh 0.25
    EXPECT_EQ(weights.weight(3.0f, {0, 3, 1, 0}), -3.0f);    // band 3 by the default -1

    SubbandWeights blended(record);
    blended.init(1.0f, 1.0f, 1.0f, 1.0f);
    const BlockKey key{0, 1, 2, 3};
    EXPECT_EQ(blended.weight(99.0f, key), blockSlopeEstimate(key, record));

    OG3ImageInfoRecord ycc = makeTestRecord(64, 64, 1, 32, 3, 8);
    ycc.colourCode = 8;
    SubbandWeights chroma(ycc);
    chroma.init(1.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(chroma.weight(1.0f, {0, 1, 0, 0}), 0.509117f * 0.509117f);

    // Without a region every block of an included subband intersects.
    EXPECT_TRUE(weights.intersects({3, 0, 12, 0}));
    // Level 1 leaves subband 12 out. The region from 0 to 10 keeps block 0 and excludes block 3.
    weights.setLevel(1);
    EXPECT_FALSE(weights.intersects({0, 0, 12, 0}));
    weights.setLevel(0);
    weights.setRegion(0, 0, 10, 10);
    EXPECT_TRUE(weights.intersects({0, 0, 12, 0}));
    EXPECT_FALSE(weights.intersects({3, 0, 12, 0}));
}
