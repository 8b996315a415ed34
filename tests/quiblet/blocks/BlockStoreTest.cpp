/*
 * Checks the block store end to end: a store is built from an image record and initialised once
 * with a slot capacity, then filled by importing from in-memory sources and queried with probe,
 * copyBlock and measureRegion. Its generation counts only imports that added something, so a
 * failed or empty import leaves it where it was. Once the capacity is reached, imports reuse the
 * least recently used slot, except for blocks held by pinRegion until unpinRegion releases them. A
 * BlockTable reads through the store and reports each change of generation once through
 * hasNewData.
 */
#include "quiblet/blocks/BlockStore.h"

#include "format/og3/OG3BlockSource.h"
#include "quiblet/blocks/BlockTable.h"
#include "tests/common/MemoryBlockSource.h"
#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Quorvel {
namespace {

// 64 x 64, one level, 16-pixel blocks: subband 0 holds 2 x 2 blocks of 32 x 32 pixels.
OG3ImageInfoRecord storeRecord(int bands = 2, int planes = 8)
{
    return makeTestRecord(64, 64, 1, 16, bands, planes);
}

std::unique_ptr<BlockStore> makeStore(const OG3ImageInfoRecord& record, uint32_t capacity = 1000)
{
    auto store = std::make_unique<BlockStore>(record);
    EXPECT_EQ(store->init(97, capacity), 0);
    return store;
}

std::vector<uint8_t> bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(seed + i);
    return out;
}

TEST(BlockStore, FreshStoreKnowsNothing)
{
    const OG3ImageInfoRecord record = storeRecord();
    auto store = makeStore(record);
    // Keys read as block number, band, subband and bit plane.
    EXPECT_FALSE(store->probe(BlockKey{0, 0, 0, 0}));
    RegionMeasure m;
    // Nothing is held, so the region is not complete and no lengths or data are counted, while
    // blockBands still counts what the region would need.
    ASSERT_EQ(store->measureRegion(RegionRect{0, 0, 3, 3}, 0, m), 0);
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.lengthCount, 0u);
    EXPECT_EQ(m.dataBytes, 0u);
    EXPECT_GT(m.blockBands, 0u);
    // x1 = 64 lies one past the last column of a 64-pixel-wide image, and the call gives 2009
    // instead of 0.
    EXPECT_EQ(store->measureRegion(RegionRect{0, 0, 64, 3}, 0, m), 2009);
    EXPECT_EQ(store->generation(), 0u);
}

TEST(BlockStore, InitRefusesPlanesBeyondASegmentListAndASecondInit)
{
    auto wide = std::make_unique<BlockStore>(storeRecord(1, 40));
    // One band of 40 bit planes is more than one segment list holds, so init gives 2005.
    EXPECT_EQ(wide->init(97, 10), 2005);
    auto store = makeStore(storeRecord());
    // A store already initialised by makeStore refuses another init with 3010.
    EXPECT_EQ(store->init(97, 10), 3010);
}

TEST(BlockStore, ImportsFromASourceAndCopiesBlocksOut)
{
    const OG3ImageInfoRecord record = storeRecord();
    MemoryBlockSource source(&record);
    source.put(BlockKey{1, 0, 0, 0}, bytes(5, 1));
    source.put(BlockKey{1, 0, 0, 1}, bytes(7, 2), true);
    source.put(BlockKey{1, 1, 0, 0}, bytes(3, 3));
    source.put(BlockKey{0, 0, 3, 2}, bytes(4, 4));
    auto store = makeStore(record);
    ASSERT_EQ(store->importFromSource(source), 0);
    EXPECT_EQ(store->generation(), 1u);
    // Only planes 0 and 1 of block 1 band 0, and only band 0 of block 0 in subband 3, were
    // imported, yet both probes are true: probe answers for the block, not for the exact band and
    // plane.
    EXPECT_TRUE(store->probe(BlockKey{1, 0, 0, 5}));
    EXPECT_TRUE(store->probe(BlockKey{0, 1, 3, 0}));
    EXPECT_FALSE(store->probe(BlockKey{0, 0, 0, 0}));

    // One entry per band and plane, at index band * bitPlaneCount + plane: 2 x 8 = 16 here.
    std::vector<BlockEntry> entries(size_t(record.bandCount) * record.bitPlaneCount);
    ASSERT_EQ(store->copyBlock(BlockKey{1, 0, 0, 0}, entries.data()), 0);
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(std::vector<uint8_t>(entries[1].data, entries[1].data + 7), bytes(7, 2));
    // Plane 1 keeps the raw flag given at import, and the copy is also flagged kOwnsData.
    EXPECT_TRUE(entries[1].flags & BlockEntry::kRawSegment);
    EXPECT_TRUE(entries[1].flags & BlockEntry::kOwnsData);
    EXPECT_FALSE(entries[2].isPresent());
    EXPECT_EQ(entries[8].size, 3u);   // band 1, plane 0

    // An import that finds nothing new leaves the generation alone.
    MemoryBlockSource empty(&record);
    ASSERT_EQ(store->importFromSource(empty), 0);
    EXPECT_EQ(store->generation(), 1u);
}

TEST(BlockStore, MeasuresWhatARegionHolds)
{
    const OG3ImageInfoRecord record = storeRecord(1, 8);
    MemoryBlockSource source(&record);
    source.put(BlockKey{0, 0, 0, 0}, bytes(5, 1));
    source.put(BlockKey{0, 0, 0, 1}, bytes(7, 1));
    MemoryBlockSource::Piece lengthOnly;
    lengthOnly.bytes = bytes(11, 0);
    lengthOnly.flags = BlockEntry::kLengthKnown;
    // This piece is flagged kLengthKnown only, so it counts toward the lengths but not toward the
    // data below.
    source.putPiece(BlockKey{0, 0, 0, 2}, lengthOnly);
    auto store = makeStore(record);
    ASSERT_EQ(store->importFromSource(source), 0);
    RegionMeasure m;
    // The top-left pixel at level 1 meets block 0 of subband 0 only.
    ASSERT_EQ(store->measureRegion(RegionRect{0, 0, 0, 0}, 1, m), 0);
    // Complete because the single block-band the pixel needs at level 1 is held.
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.blockBands, 1u);
    // Three lengths, 5 + 7 + 11 = 23 bytes; data only from the two full pieces, 5 + 7 = 12 bytes.
    EXPECT_EQ(m.lengthCount, 3u);
    EXPECT_EQ(m.lengthBytes, 23u);
    EXPECT_EQ(m.dataCount, 2u);
    EXPECT_EQ(m.dataBytes, 12u);
    // At full resolution the level's detail subbands are needed as well: unknown.
    ASSERT_EQ(store->measureRegion(RegionRect{0, 0, 0, 0}, 0, m), 0);
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.blockBands, 5u);
}

TEST(BlockStore, EvictsTheLeastRecentlyUsedBlockAndKeepsPinnedOnes)
{
    const OG3ImageInfoRecord record = storeRecord(1, 8);
    // Subband 0 has 4 blocks; a store of 3 slots cannot hold them all.
    MemoryBlockSource source(&record);
    for (int32_t b = 0; b < 4; ++b)
        source.put(BlockKey{b, 0, 0, 0}, bytes(2, uint8_t(b)));
    // Capacity 3 against four one-band blocks, so the import must evict one.
    auto store = makeStore(record, 3);
    ASSERT_EQ(store->importFromSource(source), 0);
    EXPECT_FALSE(store->probe(BlockKey{0, 0, 0, 0}));
    for (int32_t b = 1; b < 4; ++b)
        EXPECT_TRUE(store->probe(BlockKey{b, 0, 0, 0})) << b;

    // The whole subband needs four slots: the region can never be complete in this store.
    RegionMeasure m;
    // 2012 comes back when the region needs more block-bands than the capacity, and blockBands is
    // still filled in with the 4 it needs.
    EXPECT_EQ(store->measureRegion(RegionRect{0, 0, 31, 31}, 1, m), 2012);
    EXPECT_EQ(m.blockBands, 4u);
    EXPECT_EQ(store->measureRegion(RegionRect{0, 0, 15, 15}, 1, m), 0);

    // Pin every held block: a further block is not kept.
    ASSERT_EQ(store->pinRegion(RegionRect{0, 0, 31, 31}, 1), 0);
    MemoryBlockSource more(&record);
    more.put(BlockKey{0, 0, 0, 0}, bytes(2, 9));
    ASSERT_EQ(store->importFromSource(more), 0);
    // The import still returns 0; the new block is simply not kept.
    EXPECT_FALSE(store->probe(BlockKey{0, 0, 0, 0}));
    // Unpinned, block 0 takes the least recently used slot.
    ASSERT_EQ(store->unpinRegion(RegionRect{0, 0, 31, 31}, 1), 0);
    ASSERT_EQ(store->importFromSource(more), 0);
    EXPECT_TRUE(store->probe(BlockKey{0, 0, 0, 0}));
}

TEST(BlockStore, SlotTablesAreMadeAsBlocksArriveAndStayWithinTheCapacity)
{
    // A document's store costs page tables only until blocks arrive: under a byte a slot.
    BlockStore document(storeRecord());
    ASSERT_EQ(document.init(BlockStore::kDocumentBuckets, BlockStore::kDocumentCapacity), 0);
    EXPECT_LT(document.reservedBytes(), size_t(BlockStore::kDocumentCapacity));

    // 512 x 512 in blocks of 16: 1024 code blocks of one band, more than the store's 600 slots.
    const OG3ImageInfoRecord record = makeTestRecord(512, 512, 0, 16, 1, 2);
    auto store = makeStore(record, 600);
    const size_t empty = store->reservedBytes();
    EXPECT_LT(empty, 600u);
    MemoryBlockSource few(&record), all(&record);
    for (int32_t b = 0; b < 1024; ++b) {
        all.put(BlockKey{b, 0, 0, 0}, bytes(2, uint8_t(b)));
        if (b < 10)
            few.put(BlockKey{b, 0, 0, 0}, bytes(2, uint8_t(b)));
    }
    ASSERT_EQ(store->importFromSource(few), 0);
    const size_t some = store->reservedBytes();
    EXPECT_GT(some, empty);
    ASSERT_EQ(store->importFromSource(all), 0);
    const size_t full = store->reservedBytes();
    EXPECT_GT(full, some);
    // Past the capacity slots are reused: importing everything again makes nothing more.
    ASSERT_EQ(store->importFromSource(all), 0);
    EXPECT_EQ(store->reservedBytes(), full);
    EXPECT_TRUE(store->probe(BlockKey{1023, 0, 0, 0}));
    // Block 1023 stays while block 0 has been evicted, since 600 slots cannot keep all 1024
    // blocks.
    EXPECT_FALSE(store->probe(BlockKey{0, 0, 0, 0}));
}

TEST(BlockStore, ASourceFailureIsReturned)
{
    const OG3ImageInfoRecord record = storeRecord(1, 8);
    MemoryBlockSource source(&record);
    source.put(BlockKey{0, 0, 0, 0}, bytes(2, 1));
    auto store = makeStore(record);
    // The failure is set after the put, so the source holds a block but the import returns 2001
    // and the generation stays 0.
    source.failWith(2001);
    EXPECT_EQ(store->importFromSource(source), 2001);
    EXPECT_EQ(store->generation(), 0u);
}

TEST(BlockTable, ReadsThroughTheStoreAndRefreshesAfterImports)
{
    const OG3ImageInfoRecord record = storeRecord(1, 8);
    auto store = makeStore(record);
    // The table reads through the store and takes ownership of the CodeBlockData it is given.
    BlockTable table(*store, std::make_unique<CodeBlockData>(record));
    BlockEntry entry;
    // A missing block inside the record reads as 0 with an absent entry.
    ASSERT_EQ(table.readBlock(BlockKey{0, 0, 0, 0}, entry), 0);
    EXPECT_FALSE(entry.isPresent());
    // Keys outside the record give 2009: plane 8 of planes 0-7, block 4 of blocks 0-3, band 1 of a
    // single band.
    EXPECT_EQ(table.readBlock(BlockKey{0, 0, 0, 8}, entry), 2009);
    EXPECT_EQ(table.readBlock(BlockKey{4, 0, 0, 0}, entry), 2009);
    EXPECT_EQ(table.readBlock(BlockKey{0, 1, 0, 0}, entry), 2009);
    EXPECT_FALSE(table.hasNewData());

    MemoryBlockSource first(&record);
    first.put(BlockKey{0, 0, 0, 0}, bytes(3, 1));
    ASSERT_EQ(store->importFromSource(first), 0);
    // hasNewData reports the import's change of generation once, then false until the next one.
    EXPECT_TRUE(table.hasNewData());
    EXPECT_FALSE(table.hasNewData());
    ASSERT_EQ(table.readBlock(BlockKey{0, 0, 0, 0}, entry), 0);
    EXPECT_EQ(entry.size, 3u);
    bool present = true;
    ASSERT_EQ(table.probe(present, BlockKey{0, 0, 0, 1}), 0);
    EXPECT_FALSE(present);

    // The cached block is refilled once the store has changed.
    MemoryBlockSource second(&record);
    second.put(BlockKey{0, 0, 0, 1}, bytes(4, 2));
    ASSERT_EQ(store->importFromSource(second), 0);
    ASSERT_EQ(table.probe(present, BlockKey{0, 0, 0, 1}), 0);
    EXPECT_TRUE(present);
    ASSERT_EQ(table.readBlock(BlockKey{0, 0, 0, 1}, entry), 0);
    EXPECT_EQ(std::vector<uint8_t>(entry.data, entry.data + entry.size), bytes(4, 2));
    // Neither probe nor readBlock consumed the second change, so hasNewData still reports it.
    EXPECT_TRUE(table.hasNewData());
}

} // namespace
} // namespace Quorvel
