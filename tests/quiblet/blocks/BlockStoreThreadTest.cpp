#include "quiblet/blocks/BlockStore.h"

#include "format/og3/OG3BlockSource.h"
#include "quiblet/blocks/BlockTable.h"
#include "tests/common/MemoryBlockSource.h"
#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Quorvel {
namespace {

// An importing thread and a reading thread meet in one store: every segment read back is
// either absent or exactly what was imported for its key, whatever the interleaving.
TEST(BlockStoreThreads, ImportAndReadTogether)
{
    const OG3ImageInfoRecord record = makeTestRecord(64, 64, 1, 16, 2, 4);
    // Fewer slots than block-bands, so imports evict while the reader looks.
    BlockStore store(record);
    ASSERT_EQ(store.init(31, 12), 0);
    MemoryBlockSource sources[2] = {MemoryBlockSource(&record), MemoryBlockSource(&record)};
    for (int s = 0; s < 2; ++s)
        for (uint8_t subband = 0; subband < record.subbandCount; ++subband)
            for (int32_t b = 0; b < int32_t(record.blocksInSubband(subband)); ++b)
                for (uint16_t band = 0; band < 2; ++band)
                    sources[s].put(BlockKey{b, band, subband, uint8_t(s)},
                                   std::vector<uint8_t>(size_t(3 + b), uint8_t(subband * 16 + b * 2 + band)));

    std::atomic<bool> done{false};
    std::thread importer([&] {
        for (int round = 0; round < 200; ++round)
            EXPECT_EQ(store.importFromSource(sources[round % 2]), 0);
        done = true;
    });
    BlockTable table(store, std::make_unique<CodeBlockData>(record));
    int reads = 0;
    while (!done || reads < 200) {
        for (uint8_t subband = 0; subband < record.subbandCount; ++subband) {
            BlockEntry entry;
            const BlockKey key{1, 1, subband, uint8_t(reads % 2)};
            EXPECT_EQ(table.readBlock(key, entry), 0);
            if (entry.hasData()) {
                EXPECT_EQ(entry.size, 4u);
                EXPECT_EQ(entry.data[0], uint8_t(subband * 16 + 3));
            }
        }
        RegionMeasure measure;
        EXPECT_EQ(store.measureRegion(RegionRect{0, 0, 15, 15}, 0, measure), 0);
        EXPECT_EQ(store.pinRegion(RegionRect{0, 0, 15, 15}, 0), 0);
        EXPECT_EQ(store.unpinRegion(RegionRect{0, 0, 15, 15}, 0), 0);
        table.hasNewData();
        ++reads;
    }
    importer.join();
    EXPECT_GE(store.generation(), 1u);
}

} // namespace
} // namespace Quorvel
