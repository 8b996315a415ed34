/*
 * Table tests of level arithmetic, where a positive level shrinks sizes by powers of two and a
 * negative level magnifies them. They cover the rounding of shiftCeil, inside and clip checks
 * against a 100 × 60 image, and scaling a rect to a level. They also cover mapping a rect between
 * levels, including level-range and bounds errors, and the coarsest-level region of a pyramid.
 */
#include "image/LevelGeometry.h"

#include <gtest/gtest.h>

#include <climits>

#include "image/CoarsestLevelRegion.h"

namespace Quorvel {
namespace {

TEST(LevelGeometryTest, ShiftCeil)
{
    const struct {
        int32_t v, level, expected;
    } cases[] = {
        {5, 1, 3},     {4, 1, 2},     {1, 3, 1},    {-5, 1, -3},  {3, -2, 12},  {0, 4, 0},
        {7, 0, 7},     {1000, 127, 1}, {INT_MAX, 31, 1}, {INT_MAX, 30, 2},
        // Magnifications beyond 32 bits saturate instead of overflowing.
        {3, -30, INT_MAX}, {3, -128, INT_MAX}, {-3, -128, -INT_MAX}, {INT_MIN, 1, -(1 << 30)},
        {1, -30, 1 << 30},
    };
    // Shrinking rounds up by magnitude: 5 at level 1 gives 3 and −5 gives −3. A non-zero value
    // such as 1000 stays 1 even at level 127.
    for (const auto& c : cases)
        EXPECT_EQ(shiftCeil(c.v, c.level), c.expected) << c.v << " at " << c.level;
}

TEST(LevelGeometryTest, InsideAndClip)
{
    // At level 1 the 100 × 60 image is 50 × 30, so inclusive coordinates run only to 49 and 29.
    EXPECT_TRUE(isRectInsideLevel(100, 60, RegionRect{0, 0, 49, 29}, 1));
    EXPECT_FALSE(isRectInsideLevel(100, 60, RegionRect{0, 0, 50, 29}, 1));
    EXPECT_FALSE(isRectInsideLevel(100, 60, RegionRect{-1, 0, 10, 10}, 0));

    const struct {
        RegionRect in;
        int32_t level;
        RegionRect expected;
    } cases[] = {
        {{-5, -5, 200, 200}, 1, {0, 0, 49, 29}},
        {{-50, 0, -10, 10}, 1, {0, 0, -1, -1}},
        {{0, 0, INT_MAX, INT_MAX}, -127, {0, 0, INT_MAX - 1, INT_MAX - 1}},
        {{10, 10, 20, 20}, 127, {0, 0, -1, -1}},
    };
    // A rect wholly outside clips to {0, 0, −1, −1}. At level −127 the saturated size leaves
    // INT_MAX − 1 as the last index. At level 127 the image is a single pixel, so {10..20} misses
    // it.
    for (const auto& c : cases) {
        RegionRect r = c.in;
        EXPECT_EQ(clipRectToLevel(100, 60, r, c.level), 0);
        EXPECT_EQ(r, c.expected) << c.level;
    }
}

TEST(LevelGeometryTest, ScaleRectToLevel)
{
    const RegionRect bounds{0, 0, 99, 99};
    const struct {
        RegionRect in;
        int32_t level;
        int32_t status;
        RegionRect expected;
    } cases[] = {
        {{2, 4, 9, 9}, 0, 0, {2, 4, 9, 9}},
        {{2, 4, 9, 9}, 1, 0, {1, 2, 4, 4}},
        {{2, 4, 9, 9}, -1, 0, {4, 8, 19, 19}},
        {{2, 4, 9, 9}, 100, 0, {0, 0, 0, 0}},
        {{2, 4, 9, 9}, -100, 0, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
        {{2, 4, 100, 9}, 1, 2009, {}},
    };
    // Level 1 halves both edges downward (9 gives 4), while level −1 makes the far edge cover its
    // whole block: (9 + 1) × 2 − 1 = 19. Extreme levels saturate to 0 or INT_MAX, and an input
    // past bounds {0..99} fails with status 2009.
    for (const auto& c : cases) {
        RegionRect out;
        EXPECT_EQ(scaleRectToLevel(c.in, c.level, bounds, out), c.status) << c.level;
        if (c.status == 0) {
            EXPECT_EQ(out, c.expected) << c.level;
        }
    }
}

TEST(LevelGeometryTest, MapRectBetweenLevels)
{
    const LevelSize size{100, 100};
    const struct {
        RegionRect in;
        int32_t shift, target, status;
        RegionRect expected;
    } cases[] = {
        {{0, 0, 3, 3}, 1, 1, 0, {0, 0, 2, 2}},        // level 0 to level 1: far edge rounds up
        {{0, 0, 3, 3}, -1, 0, 0, {0, 0, 6, 6}},       // level 1 to 0: far edge keeps its block's first pixel
        {{0, 0, 49, 49}, -1, 0, 0, {0, 0, 99, 99}},   // the last column maps onto the last column
        {{0, 0, 50, 3}, -1, 0, 2009, {}},             // x1 equal to the level width
        {{5, 5, 30, 9}, 0, 2, 2009, {}},               // outside the image at level 2 (25 x 25)
        {{5, 5, 9, 9}, 0, 1, 0, {5, 5, 9, 9}},
        {{0, 0, 99, 99}, 127, 127, 0, {0, 0, 0, 0}},
        {{0, 0, 99, 99}, 62, 62, 0, {0, 0, 0, 0}},
        {{0, 0, 3, 3}, -200, -100, 2009, {}},         // 4 x 4 does not fit level 100 (1 x 1)
        {{0, 0, 3, 3}, -100, 100, 2009, {}},          // level 200 is no level (as a byte it would be -56)
        {{0, 0, 3, 3}, 128, 0, 0, {0, 0, 1, 1}},      // from level -128 without shifting by 128
        {{0, 0, 0, 0}, -255, -128, 0, {0, 0, INT_MAX - 1, INT_MAX - 1}},
    };
    // The source level is target minus shift: shift 1 to target 1 starts at level 0, and shift
    // −200 to −100 starts at level 100.
    for (const auto& c : cases) {
        // Seven in every field shows that a successful call writes all four edges.
        RegionRect out{7, 7, 7, 7};
        EXPECT_EQ(mapRectBetweenLevels(c.in, c.shift, size, c.target, out), c.status)
            << c.shift << " to " << c.target;
        if (c.status == 0) {
            EXPECT_EQ(out, c.expected) << c.shift << " to " << c.target;
        }
    }
}

TEST(LevelGeometryTest, CoarsestLevelRegion)
{
    const struct {
        int32_t width, height, levels;
        ImageRect expected;
    } cases[] = {
        {1000, 600, 3, {0, 0, 0, 124, 74, 0}},
        {1000, 600, 0, {0, 0, 0, 999, 599, 0}},
        {INT_MAX, 1, 1000000, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // For three levels of 1000 × 600, the fourth and fifth fields are 1000/8 − 1 = 124 and
        // 600/8 − 1 = 74. Zero levels keep the full extent, and a million levels on INT_MAX × 1
        // collapses to zeros while levelCount still reports a million.
        CoarsestLevelRegion region(c.width, c.height, c.levels);
        EXPECT_EQ(region.rect(), c.expected);
        EXPECT_EQ(region.levelCount(), c.levels);
    }
}

} // namespace
} // namespace Quorvel
