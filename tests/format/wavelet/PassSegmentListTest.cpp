/*
 * Checks how a pass segment list records blocks and tracks which planes they fill. setSegment
 * either moves a block's data into the list or keeps a borrowed view. readSegment pulls a segment
 * from a stream, its length and slope on one call and its bytes on the next. Both raise the
 * highest data plane, the highest slope plane and the first present plane as entries arrive.
 */
#include "format/wavelet/PassSegmentList.h"

#include "tests/common/FaultyStream.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

TEST(PassSegmentList, SetSegmentMovesOwnershipOnlyWhenAsked)
{
    PassSegmentList list;
    // An empty list reports -1 for its first present plane.
    EXPECT_EQ(list.firstPresent(), -1);

    BlockEntry owned;
    owned.adoptData(new uint8_t[2]{1, 2}, 2);
    bool take = true;
    // take goes in and comes back out: the entry owned its buffer, so ownership moves and take
    // stays true. The caller's copy loses kOwnsData but still points at the same bytes.
    list.setSegment(5, owned, take);
    EXPECT_TRUE(take);
    EXPECT_FALSE(owned.flags & BlockEntry::kOwnsData);
    EXPECT_TRUE(list.segment(5).flags & BlockEntry::kOwnsData);
    EXPECT_EQ(list.segment(5).data, owned.data);
    owned.data = nullptr;   // the list frees it

    uint8_t borrowed[1] = {7};
    BlockEntry view;
    view.data = borrowed;
    view.size = 1;
    view.flags = BlockEntry::kDataPresent | BlockEntry::kLengthKnown;
    view.slope = 0x3F80;
    view.aux = -5;
    take = true;
    // A borrowed view is not adopted even when take asks for it, so take comes back false. slope
    // and aux are still copied across unchanged.
    list.setSegment(9, view, take);
    EXPECT_FALSE(take);
    EXPECT_FALSE(list.segment(9).flags & BlockEntry::kOwnsData);
    EXPECT_EQ(list.segment(9).slope, 0x3F80);
    EXPECT_EQ(list.segment(9).aux, -5);

    BlockEntry lengthOnly;
    lengthOnly.flags = BlockEntry::kLengthKnown;
    take = false;
    list.setSegment(3, lengthOnly, take);
    // Plane 3 lies below 9, so neither highest plane moves when its length-only entry is added.
    EXPECT_EQ(list.highestDataPlane(), 9);
    EXPECT_EQ(list.highestSlopePlane(), 9);
    EXPECT_EQ(list.firstPresent(), 3);   // a length counts as present
}

TEST(PassSegmentList, ReadSegmentRaisesTheHighestPlanes)
{
    PassSegmentList list;
    FaultyStream stream({0x80, 0x02, 0x00, 0x05, 0x40, 0xAA, 0xBB, 0x00});
    ASSERT_EQ(list.readSegment(4, stream), 0);   // length and slope
    EXPECT_EQ(list.highestSlopePlane(), 4);
    // After the length and slope alone, only the slope plane rises; the data plane waits for the
    // bytes.
    EXPECT_EQ(list.highestDataPlane(), -1);
    ASSERT_EQ(list.readSegment(4, stream), 0);   // its bytes
    EXPECT_EQ(list.highestDataPlane(), 4);
    EXPECT_EQ(list.segment(4).size, 2u);
    EXPECT_EQ(list.segment(4).data[1], 0xBB);
    ASSERT_EQ(list.readSegment(6, stream), 0);   // an empty packet raises both
    EXPECT_EQ(list.highestDataPlane(), 6);
    EXPECT_EQ(list.highestSlopePlane(), 6);
    EXPECT_EQ(list.firstPresent(), 4);
    // Planes 7 and 32 each fail, with different statuses.
    EXPECT_EQ(list.readSegment(7, stream), 2001);
    EXPECT_EQ(list.readSegment(32, stream), 2009);
}
