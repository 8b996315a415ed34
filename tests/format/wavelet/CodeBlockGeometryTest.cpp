#include "format/wavelet/CodeBlockGeometry.h"

#include "format/og3/BlockKey.h"
#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

using namespace Quorvel;

TEST(CodeBlockGeometry, SubbandLevelAndOrientation)
{
    // {subband, levels, result, x high, y high}
    const int cases[][5] = {{0, 3, 3, 0, 0}, {1, 3, 3, 0, 0}, {2, 3, 3, 1, 0}, {3, 3, 3, 0, 1},
                            {4, 3, 3, 1, 1}, {5, 3, 2, 0, 0}, {12, 3, 1, 1, 1}, {9, 3, 1, 0, 0}};
    for (const auto& c : cases) {
        bool x = false, y = false;
        EXPECT_EQ(subbandLevelAndOrientation(c[0], c[1], x, y), c[2]) << c[0];
        EXPECT_EQ(x, c[3] != 0) << c[0];
        EXPECT_EQ(y, c[4] != 0) << c[0];
    }
}

TEST(CodeBlockGeometry, LevelRange)
{
    // {halvings, high-pass, size, first, last, out first, out last}
    const int cases[][7] = {
        {0, 0, 100, 10, 20, 10, 20}, {1, 0, 100, 10, 20, 5, 10}, {1, 1, 100, 10, 20, 4, 10},
        {2, 0, 100, 0, 99, 0, 24},   {2, 1, 101, 0, 100, 0, 24}, {1, 1, 7, 0, 6, 0, 2},
        {1, 0, 7, 6, 6, 3, 3},       {3, 1, 100, 40, 41, 4, 6},
    };
    for (const auto& c : cases) {
        int32_t first = -9, last = -9;
        levelRange(c[0], c[1] != 0, c[2], c[3], c[4], first, last);
        EXPECT_EQ(first, c[5]) << c[0] << " " << c[1] << " " << c[3];
        EXPECT_EQ(last, c[6]) << c[0] << " " << c[1] << " " << c[3];
    }
}

TEST(CodeBlockGeometry, BlocksAndWindows)
{
    OG3ImageInfoRecord record = makeTestRecord(100, 60, 2, 32, 3);
    const CodeBlockGeometry last(record, 8, 1);   // subband 8 is 50 x 30: the second block is 18 wide
    EXPECT_EQ(last.blockWidth, 18u);
    EXPECT_EQ(last.blockHeight, 30u);
    EXPECT_EQ(last.blockColumn, 1u);
    EXPECT_EQ(last.bandCount, 3);
    const CodeBlockWindow whole(last);
    EXPECT_EQ(whole.firstColumn, 0);
    EXPECT_EQ(whole.lastColumn, 17);
    EXPECT_EQ(whole.firstRow, 0);
    EXPECT_EQ(whole.lastRow, 29);

    // A crop to the image's left part leaves blocks on the right with nothing to code.
    record.cropped = true;
    record.cropX0 = 0;
    record.cropY0 = 0;
    record.cropX1 = 39;
    record.cropY1 = 59;
    record.derive();
    const CodeBlockWindow outside{CodeBlockGeometry(record, 8, 1)};
    EXPECT_TRUE(outside.isEmpty());
    EXPECT_EQ(outside.firstColumn, 1);
    EXPECT_EQ(outside.lastColumn, 0);
    const CodeBlockWindow inside{CodeBlockGeometry(record, 8, 0)};
    EXPECT_EQ(inside.firstColumn, 0);
    EXPECT_EQ(inside.lastColumn, 20);   // columns 0..39 at half resolution, widened by one

    // Blocks that do not exist have no size and an empty window.
    EXPECT_TRUE(CodeBlockWindow(CodeBlockGeometry(record, 8, 2)).isEmpty());
    EXPECT_TRUE(CodeBlockWindow(CodeBlockGeometry(record, 9, 0)).isEmpty());
}

TEST(BlockKey, ValidityAgainstTheRecord)
{
    OG3ImageInfoRecord record = makeTestRecord(100, 60, 2, 32, 3, 32);
    const struct {
        BlockKey key;
        bool valid;
    } cases[] = {
        {{1, 2, 8, 31}, true},  {{2, 0, 8, 0}, false}, {{0, 3, 0, 0}, false},
        {{0, 0, 9, 0}, false},  {{0, 0, 0, 32}, false}, {{-1, 0, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.key.isValid(record), c.valid) << c.key.blockNumber << " " << int(c.key.subband);
}
