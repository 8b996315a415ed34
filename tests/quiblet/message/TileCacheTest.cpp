/*
 * Checks TileCache in four areas: how a TileKey packs into 64 bits, least-recently-used eviction
 * with in-place replacement of an existing key, the bucket count chosen for a capacity, and
 * storeResponse. storeResponse reads an answer stream and files each tile and packet under a key
 * built from the preceding subband index and the message's own numbers. findAndTouch both looks an
 * entry up and marks it most recent, so the order of lookups in these tests decides which entry is
 * evicted.
 */
#include "quiblet/message/TileCache.h"

#include "quiblet/message/MessageList.h"
#include "tests/common/FakeImageReader.h"
#include "tests/common/FaultyStream.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

TEST(TileCache, KeysPackAsTheProtocolSays)
{
    // XOR keeps only the bits that differ. A packet key and a tile key with the same subband and
    // block differ only in the low 16 bits, where the packet number 7 sits and the tile key holds
    // 0xFFFF.
    EXPECT_EQ(TileKey(3, 5, 7).packed() ^ TileKey(3, 5).packed(), uint64_t(7 ^ 0xFFFF));
    // The first argument occupies the bits from 32 upward, so changing 3 to 4 shows up only there.
    EXPECT_EQ(TileKey(3, 5, 7).packed() ^ TileKey(4, 5, 7).packed(), uint64_t(3 ^ 4) << 32);
    EXPECT_TRUE(TileKey(0, 0, 0).packed() & (uint64_t(1) << 48));
    // kind() is 1 for a two-argument key and 2 for a three-argument key, even when the packet
    // number is 0.
    EXPECT_EQ(TileKey(1, 2).kind(), 1);
    EXPECT_EQ(TileKey(1, 2, 0).kind(), 2);
    // 20011 is the first prime above twice the capacity of 10000. At 60000 entries, twice the
    // count already passes the 99999 limit named below.
    EXPECT_EQ(TileCache(10000, -1).bucketCount(), 20011u);
}

TEST(TileCache, EvictsTheLeastRecentAndReplacesAKeyInPlace)
{
    TileCache one(1, -1);
    // With room for one entry, inserting the packet evicts the tile, even though both keys share
    // subband 0 and block 1: they are separate entries.
    ASSERT_TRUE(one.insert(TileKey(0, 1), std::make_unique<CachedTile>(1)));
    ASSERT_TRUE(one.insert(TileKey(0, 1, 0), std::make_unique<CachedPacket>(1)));
    EXPECT_EQ(one.findAndTouch(TileKey(0, 1)), nullptr);
    EXPECT_NE(one.findAndTouch(TileKey(0, 1, 0)), nullptr);
    EXPECT_EQ(one.count(), 1u);

    TileCache cache(3, -1);
    for (uint16_t b = 0; b < 3; ++b)
        ASSERT_TRUE(cache.insert(TileKey(1, b), std::make_unique<CachedTile>(0)));
    ASSERT_NE(cache.findAndTouch(TileKey(1, 0)), nullptr);   // 1 is now the least recent
    ASSERT_TRUE(cache.insert(TileKey(1, 0), std::make_unique<CachedTile>(2)));   // replaced, not added
    EXPECT_EQ(cache.count(), 3u);
    // The cache is full, so adding a fourth key evicts key 1, the least recent once key 0 has been
    // touched and replaced.
    ASSERT_TRUE(cache.insert(TileKey(1, 3), std::make_unique<CachedTile>(0)));
    EXPECT_EQ(cache.findAndTouch(TileKey(1, 1)), nullptr);
    auto* replaced = dynamic_cast<CachedTile*>(cache.findAndTouch(TileKey(1, 0)));
    ASSERT_NE(replaced, nullptr);
    // Two bands shows the new object took key 0's place rather than being dropped.
    EXPECT_EQ(replaced->bands.size(), 2u);
    EXPECT_TRUE(static_cast<CachedTile*>(cache.findAndTouch(TileKey(1, 3)))->hasNoBands());

    // No prime bucket count below 99999 for so many entries: the cache holds nothing, safely.
    TileCache none(60000, -1);
    EXPECT_EQ(none.bucketCount(), 0u);
    // With zero buckets, insert reports false instead of storing anything.
    EXPECT_FALSE(none.insert(TileKey(0, 0), std::make_unique<CachedTile>(1)));
}

TEST(TileCache, StoresAnswersWithTheImagesBandCount)
{
    QuorvelTest::FakeImageReader reader(8, 8, 2, 1);
    MessageList answer;
    // The subband index set here applies to the messages after it, which is why every key below
    // starts with 4, while each message's second argument becomes the block.
    answer.append(std::make_unique<IndexMessage>(IndexMessage::SUBBAND, 4));
    auto tile = std::make_unique<TileDataMessage>(2, 9);
    tile->bands[1].empty = false;
    tile->bands[1].header[4] = 2;
    tile->bands[1].data = {1, 2};
    answer.append(std::move(tile));
    auto packet = std::make_unique<PacketDataMessage>(2, 3);
    packet->bands[0] = {7};
    answer.append(std::move(packet));
    auto empty = std::make_unique<TileDataMessage>(2, 10);
    // A noData tile is still stored, as an entry that has no bands.
    empty->noData = true;
    answer.append(std::move(empty));
    FaultyStream out;
    ASSERT_TRUE(answer.write(out));

    TileCache cache(100, -1);
    FaultyStream in(out.content());
    ASSERT_EQ(storeResponse(in, reader, cache), 0);
    auto* stored = dynamic_cast<CachedTile*>(cache.findAndTouch(TileKey(4, 9)));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->bands[1].data, std::vector<uint8_t>({1, 2}));
    auto* storedPacket = dynamic_cast<CachedPacket*>(cache.findAndTouch(TileKey(4, 9, 3)));
    ASSERT_NE(storedPacket, nullptr);
    EXPECT_EQ(storedPacket->bands[0], std::vector<uint8_t>({7}));
    auto* absent = dynamic_cast<CachedTile*>(cache.findAndTouch(TileKey(4, 10)));
    ASSERT_NE(absent, nullptr);
    EXPECT_TRUE(absent->hasNoBands());

    // A stream that ends inside a message makes storeResponse return a nonzero status rather than
    // throw.
    FaultyStream broken({0xFF, 1, 0});
    EXPECT_EQ(storeResponse(broken, reader, cache), 32001);
}
