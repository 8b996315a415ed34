#include "quiblet/blocks/BlockSlotMap.h"

#include <gtest/gtest.h>

namespace Quorvel {
namespace {

BlockBandKey key(int32_t block, uint16_t band = 0, uint8_t subband = 1)
{
    return BlockBandKey{block, band, subband};
}

TEST(BlockSlotMap, RefusesEmptyShapes)
{
    BlockSlotMap map;
    EXPECT_EQ(map.init(0, 10), 2009);
    EXPECT_EQ(map.init(7, 0), 2009);
    EXPECT_EQ(map.insert(key(1)), BlockSlotMap::kNone);
    EXPECT_EQ(map.find(key(1)), BlockSlotMap::kNone);
}

TEST(BlockSlotMap, FirstInsertTakesTheLastSlotAndKeysAreFound)
{
    BlockSlotMap map;
    ASSERT_EQ(map.init(3, 4), 0);
    EXPECT_EQ(map.insert(key(10)), 3);
    EXPECT_EQ(map.insert(key(11, 1)), 2);
    // Buckets are shared (3 buckets), chains keep every key apart.
    EXPECT_EQ(map.insert(key(10, 0, 2)), 1);
    EXPECT_EQ(map.find(key(10)), 3);
    EXPECT_EQ(map.find(key(11, 1)), 2);
    EXPECT_EQ(map.find(key(10, 0, 2)), 1);
    EXPECT_EQ(map.find(key(11, 0)), BlockSlotMap::kNone);
    // Keys holding an end-marker value never match.
    EXPECT_EQ(map.insert(key(-1)), BlockSlotMap::kNone);
    EXPECT_EQ(map.find(BlockBandKey()), BlockSlotMap::kNone);
}

TEST(BlockSlotMap, EvictsTheLeastRecentlyUsedUnpinnedSlot)
{
    BlockSlotMap map;
    ASSERT_EQ(map.init(5, 3), 0);
    const int32_t a = map.insert(key(1)), b = map.insert(key(2)), c = map.insert(key(3));
    map.touch(a);   // order now a, c, b (most recent first)
    EXPECT_EQ(map.leastRecent(), b);
    EXPECT_EQ(map.insert(key(4)), b);
    EXPECT_EQ(map.find(key(2)), BlockSlotMap::kNone);
    EXPECT_EQ(map.find(key(4)), b);
    // A pinned slot is never evicted; unpinning puts it back at the head.
    ASSERT_TRUE(map.pin(c));
    ASSERT_TRUE(map.pin(c));
    EXPECT_EQ(map.insert(key(5)), a);
    EXPECT_EQ(map.find(key(3)), c);
    EXPECT_TRUE(map.unpin(c));
    EXPECT_EQ(map.pinCount(c), 1);
    EXPECT_TRUE(map.unpin(c));
    EXPECT_FALSE(map.unpin(c));
    EXPECT_EQ(map.insert(key(6)), b);   // key 4 was the least recent
}

TEST(BlockSlotMap, AllPinnedGivesNoSlotAndEraseFreesOne)
{
    BlockSlotMap map;
    ASSERT_EQ(map.init(2, 2), 0);
    const int32_t a = map.insert(key(1)), b = map.insert(key(2));
    ASSERT_TRUE(map.pin(a));
    ASSERT_TRUE(map.pin(b));
    EXPECT_EQ(map.insert(key(3)), BlockSlotMap::kNone);
    EXPECT_EQ(map.erase(key(1)), a);
    EXPECT_EQ(map.pinCount(a), 0);
    EXPECT_EQ(map.insert(key(3)), a);
    EXPECT_EQ(map.find(key(3)), a);
    EXPECT_EQ(map.erase(key(9)), BlockSlotMap::kNone);
}

TEST(BlockSlotMap, SlotsAreMadeAsKeysArriveAndErasedOnesAreTakenFirst)
{
    BlockSlotMap map;
    ASSERT_EQ(map.init(7, 1000), 0);
    const size_t empty = map.allocatedBytes();
    EXPECT_LT(empty, 1000u);
    EXPECT_EQ(map.pinCount(999), 0);      // never made
    EXPECT_FALSE(map.pin(999));
    EXPECT_TRUE(map.keyOf(999).isFree());
    EXPECT_EQ(map.insert(key(1)), 999);
    const size_t one = map.allocatedBytes();
    EXPECT_GT(one, empty);
    EXPECT_EQ(map.insert(key(2)), 998);
    EXPECT_EQ(map.allocatedBytes(), one);   // same page
    // An erased slot is taken before one never used, as if every slot had been on the free
    // list from the start.
    EXPECT_EQ(map.erase(key(1)), 999);
    EXPECT_EQ(map.insert(key(3)), 999);
    EXPECT_EQ(map.insert(key(4)), 997);
    EXPECT_EQ(map.find(key(2)), 998);
    EXPECT_EQ(map.find(key(1)), BlockSlotMap::kNone);
}

TEST(BlockSlotMap, PinCountStopsAt255)
{
    BlockSlotMap map;
    ASSERT_EQ(map.init(2, 1), 0);
    const int32_t a = map.insert(key(1));
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(map.pin(a));
    EXPECT_FALSE(map.pin(a));
    EXPECT_EQ(map.pinCount(a), 255);
}

} // namespace
} // namespace Quorvel
