/*
 * Tests ImageRect, whose corners are inclusive so width is x1 - x0 + 1, and ImagePoint. getSize
 * refuses negative or unrepresentable sizes with QV_STS_NEGATIVE_SIZE, intersect clips and resets
 * empty results, and points move one component at a time.
 */
#include "image/ImageRect.h"

#include <gtest/gtest.h>

#include <climits>

#include "image/ImageStatus.h"
#include "support/QVUtilException.h"

namespace Quorvel {
namespace {

TEST(ImageRectTest, EmptyRectangleHasNoPixels)
{
    ImageRect r;
    // The default rectangle has x1 = x0 - 1 and y1 = y0 - 1, so its width and height are 0.
    EXPECT_EQ(r, ImageRect(0, 1, 0, -1, 0, 0));
    EXPECT_EQ(r.width(), 0);
    EXPECT_EQ(r.height(), 0);
    EXPECT_TRUE(r.isEmpty());
    const ImageSize size = r.getSize();
    EXPECT_EQ(size.width(), 0);
    EXPECT_EQ(size.height(), 0);
}

TEST(ImageRectTest, GetSizeRejectsNegativeAndUnrepresentableSizes)
{
    const ImageRect bad[] = {
        {0, 0, 0, -2, 5, 0},
        {0, 0, 0, 5, -2, 0},
        {INT_MIN, 0, 0, INT_MAX, 0, 0},  // width 2^32: no 32-bit size
    };
    for (const ImageRect& r : bad) {
        try {
            r.getSize();
            ADD_FAILURE() << r.x0 << "," << r.x1;
        } catch (const QVUtilException& e) {
            EXPECT_EQ(e.code(), QV_STS_NEGATIVE_SIZE);
        }
    }
    // With inclusive corners: 11 - 2 + 1 = 10 wide and 7 - 3 + 1 = 5 high.
    EXPECT_EQ(ImageRect(2, 3, 0, 11, 7, 0).getSize(), ImageSize(10, 5));
    EXPECT_THROW(ImageSize(-1, 0), QVUtilException);
}

TEST(ImageRectTest, IntersectClipsAndNormalisesEmptyResults)
{
    const struct {
        ImageRect a;
        ImageRect b;
        ImageRect expected;
    } cases[] = {
        {{0, 0, 0, 99, 49, 0}, {10, 20, 0, 200, 30, 0}, {10, 20, 0, 99, 30, 0}},
        {{0, 0, 0, 9, 9, 0}, {20, 0, 0, 30, 9, 0}, {0, 0, 0, -1, 9, 0}},   // wholly right: empty width
        {{0, 0, 0, 9, 9, 0}, {0, 20, 0, 9, 30, 0}, {0, 1, 0, 9, 0, 0}},    // wholly below: empty height
        {{0, 0, 0, 9, 9, 0}, {10, 0, 0, 20, 9, 0}, {10, 0, 0, 9, 9, 0}},   // touching: width 0 kept
    };
    // A disjoint result resets its empty axis to the default empty values, x 0 to -1 or y 1 to 0.
    // Touching rectangles keep their clipped corners, 10 to 9, which is width 0.
    for (const auto& c : cases) {
        ImageRect r = c.a;
        r.intersect(c.b);
        EXPECT_EQ(r, c.expected);
    }
}

TEST(ImageRectTest, PointsMoveComponentWise)
{
    ImagePoint p(5, 7);
    // add and subtract return the point, so calls chain: (5,7) + (1,2) - (10,0) = (-4,9).
    p.add({1, 2, 0}).subtract({10, 0, 0});
    EXPECT_EQ(p, ImagePoint(-4, 9, 0));
}

} // namespace
} // namespace Quorvel
