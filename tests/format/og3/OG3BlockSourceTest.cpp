/*
 * Checks that a block source built over a block cache serves the coded pieces of an in-memory OG3
 * file one whole block at a time. The fixture writes four pieces and builds the cache's table with
 * one reader, then gives the source a second reader over the same stream. The tests count block
 * reads as the requested key moves between blocks, check what each hand-out carries, and exercise
 * the store that holds the pieces of one block.
 */
#include "format/og3/OG3BlockSource.h"

#include "format/og3/OG3BlockCache.h"
#include "format/og3/OG3BlockReader.h"
#include "tests/format/og3/OG3BlockFixture.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// Subband 0 of 32 x 8 in blocks of 8: four blocks; two bands, four planes.
struct SourceFixture {
    // Keys are {block, band, subband, plane}; 32 / 8 across by 8 / 8 down gives blocks 0 to 3 of
    // subband 0.
    OG3ImageInfoRecord record = makeTestRecord(32, 8, 0, 8, 2, 4);
    BlockDataFile file;
    std::unique_ptr<OG3BlockCache> cache;
    std::unique_ptr<OG3BlockSource> source;

    explicit SourceFixture(MemoryModel model = MEMORY_MODEL_FULL)
    {
        // Block 0 gets three pieces (band 0 plane 1, band 1 planes 0 and 1) and block 2 one;
        // blocks 1 and 3 get none. The true flag marks band 1 plane 0, which readBlock later
        // reports as kRawSegment.
        const std::vector<OG3Packet> packets = {
            {BlockKey{0, 0, 0, 1}, {1, 2, 3}, false, 0},
            {BlockKey{0, 1, 0, 0}, {4}, true, 0},
            {BlockKey{0, 1, 0, 1}, {}, false, 0},   // stored with no bytes
            {BlockKey{2, 0, 0, 3}, {5, 6}, false, 0},
        };
        file = makeBlockDataFile(record, packets, BlockDataChoice{1, 2, 1, false, 0});
        file.open();
        cache = std::make_unique<OG3BlockCache>(record, model);
        OG3BlockReader walker(record, *file.object, file.stream.get(), false, false);
        // The table is built from a separate walker before the source exists; the source then
        // reads through its own reader over the same stream.
        EXPECT_EQ(cache->buildTable(walker), 0);
        source = std::make_unique<OG3BlockSource>(
            *cache, std::make_unique<OG3BlockReader>(record, *file.object, file.stream.get(), false, false));
    }

    bool present(const BlockKey& key)
    {
        bool p = false;
        // A failing probe shows up as a test failure rather than a return value, so callers see
        // only the presence flag.
        EXPECT_EQ(source->probe(p, key), 0);
        return p;
    }
};

} // namespace

TEST(OG3BlockSource, OneReadPerSwitchOfBlock)
{
    // Case 2 counts 3 reads because going back to block 0 after block 2 loads it again. Case 3
    // still reads block 1 once, though it has no pieces. Case 4 names plane 4, band 2, block 9 and
    // subband 1, all outside the record, and reads nothing.
    const struct {
        std::vector<BlockKey> keys;
        uint64_t reads;
    } cases[] = {
        {{{0, 0, 0, 1}, {0, 1, 0, 0}, {0, 1, 0, 3}, {0, 0, 0, 0}}, 1},   // two bands of one block
        {{{0, 0, 0, 1}, {2, 0, 0, 3}, {0, 0, 0, 1}}, 3},                 // a block, another, the first again
        {{{1, 0, 0, 0}, {1, 1, 0, 2}, {1, 0, 0, 3}}, 1},                 // a block without pieces
        {{{0, 0, 0, 4}, {0, 2, 0, 0}, {9, 0, 0, 0}, {0, 0, 1, 0}}, 0},   // keys the image does not have
    };
    for (const auto& c : cases) {
        // A fresh fixture per case, so the read counter starts at zero.
        SourceFixture f;
        for (const BlockKey& key : c.keys)
            f.present(key);
        EXPECT_EQ(f.source->blockReads(), c.reads);
    }
}

TEST(OG3BlockSource, HandsOutEachPieceAndRereadsWhenAskedAgain)
{
    SourceFixture f;
    EXPECT_TRUE(f.present({0, 0, 0, 1}));
    EXPECT_FALSE(f.present({0, 0, 0, 0}));
    for (int round = 0; round < 2; ++round) {
        BlockEntry entry;
        // Round 0 takes the bytes the probe already loaded. Once they are handed out with
        // kOwnsData, round 1 needs the block again.
        ASSERT_EQ(f.source->readBlock({0, 0, 0, 1}, entry), 0);
        ASSERT_EQ(entry.size, 3u);
        EXPECT_EQ(entry.data[2], 3);
        EXPECT_TRUE(entry.flags & BlockEntry::kOwnsData);
        // Still present for probes after its bytes went to the caller.
        EXPECT_TRUE(f.present({0, 0, 0, 1}));
    }
    EXPECT_EQ(f.source->blockReads(), 2u);   // the second hand-out needed the block again

    // A piece stored with no bytes is present and has data, yet carries a null pointer and size 0.
    BlockEntry empty;
    ASSERT_EQ(f.source->readBlock({0, 1, 0, 1}, empty), 0);
    EXPECT_TRUE(empty.isPresent());
    EXPECT_TRUE(empty.hasData());
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.size, 0u);

    BlockEntry raw;
    ASSERT_EQ(f.source->readBlock({0, 1, 0, 0}, raw), 0);
    EXPECT_TRUE(raw.flags & BlockEntry::kRawSegment);

    BlockEntry absent;
    // The entry already holds four bytes; reading an absent key must clear it, so a stale entry
    // does not read as present.
    absent.adoptData(new uint8_t[4], 4);
    ASSERT_EQ(f.source->readBlock({0, 1, 0, 2}, absent), 0);
    EXPECT_FALSE(absent.isPresent());
}

TEST(CodeBlockData, CopiesStoresAndSwitches)
{
    const OG3ImageInfoRecord record = makeTestRecord(32, 8, 0, 8, 2, 4);
    CodeBlockData data(record);
    BlockEntry piece;
    piece.adoptData(new uint8_t[2]{7, 8}, 2);
    ASSERT_TRUE(data.store({1, 1, 0, 2}, piece));
    // holds asks about the block only (block 1, any band or plane); has asks about the exact key.
    EXPECT_TRUE(data.holds({1, 0, 0, 0}));
    EXPECT_TRUE(data.has({1, 1, 0, 2}));
    EXPECT_FALSE(data.has({1, 1, 0, 3}));
    BlockEntry copy;
    ASSERT_TRUE(data.copyOut({1, 1, 0, 2}, copy));
    // copyOut gives the caller a buffer of its own, not the stored one.
    EXPECT_NE(copy.data, piece.data);
    EXPECT_EQ(copy.data[1], 8);
    EXPECT_FALSE(data.copyOut({1, 1, 0, 3}, copy));
    // Storing into another block lets go of the first.
    ASSERT_TRUE(data.store({2, 0, 0, 0}, piece));
    EXPECT_FALSE(data.has({1, 1, 0, 2}));
    EXPECT_TRUE(data.has({2, 0, 0, 0}));
}
