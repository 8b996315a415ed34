/*
 * Checks the image description record's derived tables and its own checks. The tests cover the
 * subband sizes and block counts per level, the block size at the image's right edge, the bits
 * needed for the sample range, and the field values validate refuses with status 2005. Every
 * record starts from makeTestRecord, whose width, height, level count and block size are borne out
 * by the expected values.
 */
#include "format/og3/OG3ImageInfoRecord.h"

#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

using namespace Quorvel;

TEST(OG3ImageInfoRecord, SubbandTableAndBlocks)
{
    // Two levels give 9 subbands. The four finest (5 to 8) are 100/2 by 60/2 = 50 x 30; with
    // 32-pixel blocks that is 2 columns by 1 row. The five coarser ones are 25 x 15 with one block
    // each.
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
    // 4 subbands x 2 blocks + 5 subbands x 1 block = 13.
    EXPECT_EQ(a.totalBlockCount, 13u);

    // Odd sizes split unevenly at one level: 101 gives 51 and 50, 61 gives 31 and 30. Subbands 0
    // and 1 take both larger halves, 2 the smaller width, 3 the smaller height, 4 both smaller
    // ones.
    const OG3ImageInfoRecord b = makeTestRecord(101, 61, 1, 32);
    const uint32_t sizes[][2] = {{51, 31}, {51, 31}, {50, 31}, {51, 30}, {50, 30}};
    for (int s = 0; s <= 4; ++s) {
        EXPECT_EQ(b.subband(s).width, sizes[s][0]) << s;
        EXPECT_EQ(b.subband(s).height, sizes[s][1]) << s;
    }

    // With no levels there is one subband of 100 x 64. Block row 1 is a full 32 rows, and only the
    // last of the four block columns is narrower.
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
    // Each row is min, max and the expected bit count. 5..5 needs 3 bits while 0..0 needs none, so
    // the count does not follow from the span alone.
    const int32_t cases[][3] = {{0, 255, 8}, {-100, 100, 8}, {0, 0, 0}, {5, 5, 3}, {0, 65535, 16}};
    for (const auto& c : cases) {
        OG3ImageInfoRecord r = makeTestRecord(8, 8, 0, 8);
        r.sampleMin = c[0];
        r.sampleMax = c[1];
        EXPECT_EQ(r.getRangeBits(), c[2]) << c[0] << ".." << c[1];
    }
}

TEST(OG3ImageInfoRecord, ValidateRefusesWhatNoTableCanHold)
{
    // Limits shown by the cases: 63 levels pass and 64 fail. 2048 x 32 = 65536 bands times planes
    // pass and 4096 x 32 fail. 70000 one-pixel block columns exceed 16 bits. 65535 x 65535
    // two-pixel blocks exceed 2^31. At 2000000000 square with 32768 blocks, each subband's count
    // fits, but the nine together pass 2^32.
    const struct {
        const char* name;
        void (*change)(OG3ImageInfoRecord&);
        int status;
    } cases[] = {
        {"sound", [](OG3ImageInfoRecord&) {}, 0},
        {"no width", [](OG3ImageInfoRecord& r) { r.width = 0; }, 2005},
        {"no height", [](OG3ImageInfoRecord& r) { r.height = 0; }, 2005},
        {"block size 0", [](OG3ImageInfoRecord& r) { r.blockSize = 0; }, 2005},
        {"no bands", [](OG3ImageInfoRecord& r) { r.bandCount = 0; }, 2005},
        {"no planes", [](OG3ImageInfoRecord& r) { r.bitPlaneCount = 0; }, 2005},
        {"64 levels", [](OG3ImageInfoRecord& r) { r.levelCount = 64; }, 2005},
        {"63 levels", [](OG3ImageInfoRecord& r) { r.levelCount = 63; }, 0},
        {"unknown data type", [](OG3ImageInfoRecord& r) { r.dataType = 0; }, 2005},
        {"bands x planes too many", [](OG3ImageInfoRecord& r) { r.bandCount = 4096; r.bitPlaneCount = 32; }, 2005},
        {"bands x planes at the limit", [](OG3ImageInfoRecord& r) { r.bandCount = 2048; r.bitPlaneCount = 32; }, 0},
        {"block columns past 16 bits", [](OG3ImageInfoRecord& r) { r.width = 70000; r.blockSize = 1; r.levelCount = 0; }, 2005},
        {"blocks past 31 bits", [](OG3ImageInfoRecord& r) { r.width = r.height = 65535u * 2; r.blockSize = 2; r.levelCount = 0; }, 2005},
        {"huge but sound", [](OG3ImageInfoRecord& r) { r.width = 2000000000u; r.height = 70000; r.blockSize = 65535; }, 0},
        {"width past 31 bits", [](OG3ImageInfoRecord& r) { r.width = 2200000000u; r.blockSize = 65535; }, 2005},
        {"block total past 32 bits", [](OG3ImageInfoRecord& r) { r.width = r.height = 2000000000u; r.blockSize = 32768; }, 2005},
        {"crop", [](OG3ImageInfoRecord& r) { r.cropped = true; r.cropX0 = 2; r.cropY0 = 3; r.cropX1 = 49; r.cropY1 = 29; r.cropLevel = 1; }, 0},
        {"crop past the level", [](OG3ImageInfoRecord& r) { r.cropped = true; r.cropX1 = 50; r.cropY1 = 10; r.cropLevel = 1; }, 2005},
        {"crop level past the levels", [](OG3ImageInfoRecord& r) { r.cropped = true; r.cropX1 = 1; r.cropY1 = 1; r.cropLevel = 3; }, 2005},
        {"crop turned round", [](OG3ImageInfoRecord& r) { r.cropped = true; r.cropX0 = 5; r.cropX1 = 4; r.cropY1 = 1; }, 2005},
        {"crop before the image", [](OG3ImageInfoRecord& r) { r.cropped = true; r.cropX0 = -1; r.cropX1 = 4; r.cropY1 = 1; }, 2005},
    };
    // Each case changes a fresh 100 x 60 record of two levels, so no change carries over. Crops
    // are checked against the crop level's size, 50 x 30 at level 1: x1 of 49 passes and 50 fails.
    for (const auto& c : cases) {
        OG3ImageInfoRecord record = makeTestRecord(100, 60, 2, 32);
        c.change(record);
        EXPECT_EQ(record.validate(), c.status) << c.name;
    }
}
