#include "format/og3/StripRowBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace Quorvel;

// Strips go in at the back and pieces come out of the front; what would not fit is refused.
TEST(StripRowBuffer, RowsPassThroughInOrderWithinTheCapacity)
{
    StripRowBuffer rows(4, 3, 10);
    std::vector<uint8_t> strip(9);
    std::iota(strip.begin(), strip.end(), uint8_t(1));
    EXPECT_FALSE(rows.hasRows());
    ASSERT_TRUE(rows.append(3, strip.data()));
    EXPECT_EQ(rows.available(), 3);
    EXPECT_FALSE(rows.append(2, strip.data()));
    EXPECT_EQ(rows.available(), 3);

    const uint8_t* piece = rows.take(2);
    EXPECT_EQ(std::vector<uint8_t>(piece, piece + 6), std::vector<uint8_t>({1, 2, 3, 4, 5, 6}));
    rows.discardTaken();
    EXPECT_EQ(rows.firstRow(), 12);
    EXPECT_EQ(rows.available(), 1);
    ASSERT_TRUE(rows.append(3, strip.data()));
    piece = rows.take(9);   // more than held: what is held
    EXPECT_EQ(std::vector<uint8_t>(piece, piece + 12),
              std::vector<uint8_t>({7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    rows.discardTaken();
    EXPECT_EQ(rows.firstRow(), 16);
    EXPECT_FALSE(rows.hasRows());
    rows.discardTaken();
    EXPECT_EQ(rows.firstRow(), 16);
}
