/*
 * Tests the order in which wavelet code blocks are visited. BlockOrderMap gives each subband,
 * block row and block column a position; mappedSequence turns forward into a list indexed by
 * position, and that list is compared with hand-built rows, checked to be a one-to-one map onto 0
 * to blockCount() - 1, and used to confirm that inverse undoes forward. Block orders from
 * createBlockOrder are walked through start, key, advance and reset. BlockKeyCursor is checked to
 * step bit planes fastest, then bands, then blocks.
 */
#include "format/wavelet/BlockOrder.h"

#include "format/og3/BlockKeyCursor.h"
#include "format/wavelet/BlockOrderMap.h"
#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace Quorvel;

namespace {

using Block = std::tuple<int, uint32_t, uint32_t>;   // subband, row, column

// Visits subbands 0 to 4 * levels and writes each block into the slot its forward position names;
// an out-of-range position is reported and not written, and any slot that no block reaches keeps a
// default tuple of zeros, which then fails the comparisons.
std::vector<Block> mappedSequence(const BlockOrderMap& map, int levels)
{
    std::vector<Block> out(map.blockCount());
    for (int s = 0; s < 4 * levels + 1; ++s)
        for (uint32_t r = 0; r < map.blockRows(s); ++r)
            for (uint32_t c = 0; c < map.blocksAcross(s); ++c) {
                const uint64_t p = map.forward(s, r, c);
                EXPECT_LT(p, out.size());
                if (p < out.size())
                    out[size_t(p)] = Block{s, r, c};
            }
    return out;
}

// For example, rowOf({5, 6}, 1, 2) gives (5,1,0), (5,1,1), (6,1,0), (6,1,1): all columns of one
// subband before the next.
std::vector<Block> rowOf(std::initializer_list<int> subbands, uint32_t row, uint32_t across)
{
    std::vector<Block> out;
    for (int s : subbands)
        for (uint32_t c = 0; c < across; ++c)
            out.emplace_back(s, row, c);
    return out;
}

void append(std::vector<Block>& to, const std::vector<Block>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace

TEST(BlockOrderMap, FollowsTheLineBasedAnalysis)
{
    {
        // The constructor takes block size, levels, height and width in that order; here every
        // subband has two blocks across and two block rows, and the five subbands' rows alternate.
        BlockOrderMap map(64, 1, 256, 256);
        std::vector<Block> expected = rowOf({0, 1, 2, 3, 4}, 0, 2);
        append(expected, rowOf({0, 1, 2, 3, 4}, 1, 2));
        EXPECT_EQ(mappedSequence(map, 1), expected);
    }
    {
        // With two levels, subbands 5 to 8 have four blocks across and 0 to 4 have two; each row
        // of 0 to 4 comes after the two rows of 5 to 8 that precede it.
        BlockOrderMap map(64, 2, 512, 512);
        std::vector<Block> expected = rowOf({5, 6, 7, 8}, 0, 4);
        append(expected, rowOf({5, 6, 7, 8}, 1, 4));
        append(expected, rowOf({0, 1, 2, 3, 4}, 0, 2));
        append(expected, rowOf({5, 6, 7, 8}, 2, 4));
        append(expected, rowOf({5, 6, 7, 8}, 3, 4));
        append(expected, rowOf({0, 1, 2, 3, 4}, 1, 2));
        EXPECT_EQ(mappedSequence(map, 2), expected);
    }
    {
        // A height of 300 gives subbands 5 to 8 three block rows against two for subbands 0 to 4,
        // so their third row has no coarser row after it and comes last.
        BlockOrderMap map(64, 2, 300, 256);
        std::vector<Block> expected = rowOf({5, 6, 7, 8}, 0, 2);
        append(expected, rowOf({5, 6, 7, 8}, 1, 2));
        append(expected, rowOf({0, 1, 2, 3, 4}, 0, 1));
        append(expected, rowOf({0, 1, 2, 3, 4}, 1, 1));   // partial rows, subband by subband
        append(expected, rowOf({5}, 2, 2));
        append(expected, rowOf({6}, 2, 2));
        append(expected, rowOf({7}, 2, 2));
        append(expected, rowOf({8}, 2, 2));
        EXPECT_EQ(mappedSequence(map, 2), expected);
    }
}

TEST(BlockOrderMap, IsABijectionAndInverseUndoesForward)
{
    const struct {
        uint32_t w, h, b;
        int levels;
    } cases[] = {{256, 300, 64, 2}, {100, 60, 32, 2}, {37, 91, 8, 3}, {640, 480, 16, 4},
                 {33, 17, 4, 3},    {500, 7, 4, 1},   {9, 9, 3, 0},   {1000, 999, 32, 5}};
    for (const auto& c : cases) {
        // Block size, levels, height and width again; the cases include zero levels, where only
        // subband 0 exists, and blocks of size 3 and 4 on odd image sizes.
        BlockOrderMap map(c.b, c.levels, c.h, c.w);
        std::set<uint64_t> seen;
        for (int s = 0; s < 4 * c.levels + 1; ++s)
            for (uint32_t r = 0; r < map.blockRows(s); ++r)
                for (uint32_t col = 0; col < map.blocksAcross(s); ++col) {
                    const uint64_t p = map.forward(s, r, col);
                    // Every position lies below blockCount(), no position repeats, and the count
                    // checked after the loops equals blockCount(), so forward reaches each
                    // position exactly once.
                    ASSERT_LT(p, map.blockCount()) << c.w << "x" << c.h;
                    ASSERT_TRUE(seen.insert(p).second) << c.w << "x" << c.h << " s" << s << " " << r << "," << col;
                }
        ASSERT_EQ(seen.size(), map.blockCount());
        const std::vector<Block> sequence = mappedSequence(map, c.levels);
        for (uint64_t p = 0; p < map.blockCount(); ++p) {
            int s = -1;
            uint32_t r = 0, col = 0;
            ASSERT_TRUE(map.inverse(p, s, r, col));
            ASSERT_EQ(Block(s, r, col), sequence[size_t(p)]) << p;
        }
        int s = 0;
        uint32_t r = 0, col = 0;
        // One past the last position has no block, and inverse is expected to return false for it.
        EXPECT_FALSE(map.inverse(map.blockCount(), s, r, col));
    }
}

TEST(BlockOrder, KindsWalkTheirWays)
{
    // Kinds 3 and 0 are expected to yield no order at all.
    EXPECT_EQ(createBlockOrder(3), nullptr);
    EXPECT_EQ(createBlockOrder(0), nullptr);
    OG3ImageInfoRecord record = makeTestRecord(100, 60, 2, 32);   // subbands 5-8: 2 blocks, 0-4: 1
    // Ascending visits subbands upward and descending visits them downward; in both, the block
    // numbers within a subband rise.
    const std::vector<std::pair<int, int>> ascending = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 1},
                                                        {6, 0}, {6, 1}, {7, 0}, {7, 1}, {8, 0}, {8, 1}};
    const std::vector<std::pair<int, int>> descending = {{8, 0}, {8, 1}, {7, 0}, {7, 1}, {6, 0}, {6, 1}, {5, 0},
                                                         {5, 1}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}};
    const struct {
        int kind;
        const std::vector<std::pair<int, int>>& expected;
    } cases[] = {{kBlockOrderAscending, ascending}, {kBlockOrderDescending, descending}};
    for (const auto& c : cases) {
        auto order = createBlockOrder(c.kind);
        ASSERT_TRUE(order->start(record));
        std::vector<std::pair<int, int>> walked;
        while (order->key().isNotEnd()) {
            walked.emplace_back(order->key().subband, order->key().blockNumber);
            order->advance(1);
        }
        EXPECT_EQ(walked, c.expected);
        order->reset();
        // After reset, advancing 7 must land on the eighth key of the full walk, the same as seven
        // single steps.
        order->advance(7);
        EXPECT_EQ(std::make_pair(int(order->key().subband), int(order->key().blockNumber)), c.expected[7]);
        // Advancing past the last key leaves the order at its end.
        order->advance(100);
        EXPECT_FALSE(order->key().isNotEnd());
    }

    // The mapped order walks its map's sequence and turns rows and columns into block numbers.
    auto mapped = createBlockOrder(kBlockOrderMapped);
    ASSERT_TRUE(mapped->start(record));
    // The record above takes width before height, while the map takes height before width, so this
    // map has the same 100 x 60 image, 2 levels and 32-pixel blocks.
    BlockOrderMap map(32, 2, 60, 100);
    const std::vector<Block> sequence = mappedSequence(map, 2);
    for (const Block& b : sequence) {
        ASSERT_TRUE(mapped->key().isNotEnd());
        EXPECT_EQ(mapped->key().subband, std::get<0>(b));
        // The mapped order reports block numbers, so each row and column from the map is converted
        // through the record before comparing.
        EXPECT_EQ(uint32_t(mapped->key().blockNumber),
                  record.getBlockNumber(std::get<0>(b), std::get<1>(b), std::get<2>(b)));
        mapped->advance(1);
    }
    EXPECT_FALSE(mapped->key().isNotEnd());
    for (int kind : {2, 4}) {
        record.parameterD = kind;
        // With parameterD set to 2 or 4, start is expected to fail for the mapped order.
        EXPECT_FALSE(createBlockOrder(kBlockOrderMapped)->start(record));
    }
}

TEST(BlockKeyCursor, PlanesFastestThenBandsThenBlocks)
{
    // Two bands and three bit planes give 2 x 3 = 6 keys per block, and the 13 blocks of the walk
    // above give 78 keys in all.
    OG3ImageInfoRecord record = makeTestRecord(100, 60, 2, 32, 2, 3);
    BlockKeyCursor cursor;
    ASSERT_TRUE(cursor.init(record, kBlockOrderAscending));
    const int expected[][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 1, 0},
                               {0, 0, 1, 1}, {0, 0, 1, 2}, {1, 0, 0, 0}, {1, 0, 0, 1}};
    for (const auto& e : expected) {
        EXPECT_EQ(cursor.key().subband, e[0]);
        EXPECT_EQ(cursor.key().blockNumber, e[1]);
        EXPECT_EQ(cursor.key().band, e[2]);
        EXPECT_EQ(cursor.key().bitPlane, e[3]);
        cursor.advance(1);
    }
    cursor.reset();
    cursor.advance(6 * 6 + 4);   // 6 keys per block: block {5, 1}, band 0, plane... 40 = 6 x 6 + 4
    // Of the 40 keys skipped, 36 cover the first six blocks, landing in the seventh ascending
    // block, subband 5 block 1; the remaining 4 give band 4 / 3 = 1 and plane 4 % 3 = 1.
    EXPECT_EQ(cursor.key().subband, 5);
    EXPECT_EQ(cursor.key().blockNumber, 1);
    EXPECT_EQ(cursor.key().band, 1);
    EXPECT_EQ(cursor.key().bitPlane, 1);
    // Advancing another 78 keys from position 40 goes past the end, which must not wrap round.
    cursor.advance(13 * 6);
    EXPECT_FALSE(cursor.key().isNotEnd());
    // Kind 3 is refused by init as it is by createBlockOrder.
    EXPECT_FALSE(cursor.init(record, 3));
}
