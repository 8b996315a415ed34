#include "format/og3/OG3ImageInfoRecord.h"

#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

using namespace Quorvel;

TEST(OG3ImageInfoRecord, SubbandTableAndBlocks)
{
    const OG3ImageInfoRecord a = makeTestRecord(100, 60, 2, 32);
    ASSERT_EQ(a.subbandCount, 9);
    for (int s = 5; s <= 8; ++s) {
        EXPECT_EQ(a.subband(s).width, 50u);
        EXPECT_EQ(a.subband(s).height, 30u);
        EXPECT_EQ(a.subband(s).blockRows, 1);
        EXPECT_EQ(a.subband(s).blockColumns, 2);
    }
    for (int s = 0; s <= 4; ++s) {
        EXPECT_EQ(a.subband(s).width, 25u);
        EXPECT_EQ(a.subband(s).height, 15u);
    }
    EXPECT_EQ(a.totalBlockCount, 13u);

    const OG3ImageInfoRecord b = makeTestRecord(101, 61, 1, 32);
    const uint32_t sizes[][2] = {{51, 31}, {51, 31}, {50, 31}, {51, 30}, {50, 30}};
    for (int s = 0; s <= 4; ++s) {
        EXPECT_EQ(b.subband(s).width, sizes[s][0]) << s;
        EXPECT_EQ(b.subband(s).height, sizes[s][1]) << s;
    }

    const OG3ImageInfoRecord c = makeTestRecord(100, 64, 0, 32);
    uint32_t w = 0, h = 0;
    for (uint32_t column = 0; column < 4; ++column) {
        c.getBlockSize(0, c.getBlockNumber(0, 1, column), w, h);
        EXPECT_EQ(w, column < 3 ? 32u : 4u);   // 100 = 3 x 32 + 4
        EXPECT_EQ(h, 32u);
    }
}

TEST(OG3ImageInfoRecord, RangeBits)
{
    const int32_t cases[][3] = {{0, 255, 8}, {-100, 100, 8}, {0, 0, 0}, {5, 5, 3}, {0, 65535, 16}};
    for (const auto& c : cases) {
        OG3ImageInfoRecord r = makeTestRecord(8, 8, 0, 8);
        r.sampleMin = c[0];
        r.sampleMax = c[1];
        EXPECT_EQ(r.getRangeBits(), c[2]) << c[0] << ".." << c[1];
    }
}
