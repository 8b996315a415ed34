/*
 * Tests ColorMap, a table of colour entries stored in one sample type. nearestEntry returns the
 * entry with the smallest squared distance to a pixel, takes the lowest index on ties, and returns
 * -1 when no entry qualifies or the map is empty. The tests also cover the pixel properties the
 * map derives, the sample types it refuses, deep copies on assignment, and setEntry copying
 * samples from a PixelValue.
 */
#include "image/ColorMap.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "image/ImageStatus.h"
#include "image/PixelValue.h"
#include "support/QVUtilException.h"

namespace Quorvel {
namespace {

TEST(ColorMapTest, NearestEntryTakesFirstOfEqualMinima)
{
    const uint8_t entries[] = {0, 0, 0, 255, 0, 0, 250, 0, 0, 255, 0, 0};
    ColorMap map(COLOR_SPACE_RGB, 4, SAMPLE_TYPE_U8, entries);
    const struct {
        uint8_t pixel[3];
        int32_t expected;
    } cases[] = {
        {{253, 0, 0}, 1},  // 4 against 9
        {{252, 0, 0}, 2},  // 9 against 4
        {{125, 0, 0}, 0},  // 125^2 against 125^2: lower index
        {{255, 0, 0}, 1},  // entries 1 and 3 identical
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.nearestEntry(c.pixel), c.expected);
}

TEST(ColorMapTest, NearestEntryPerSampleType)
{
    const uint16_t grey16[] = {0, 1000, 60000};
    // 59000 lies 1000 from 60000 but 58000 from 1000, so entry 2 wins.
    ColorMap map16(COLOR_SPACE_GRAY, 3, SAMPLE_TYPE_U16, grey16);
    const uint16_t p16 = 59000;
    EXPECT_EQ(map16.nearestEntry(&p16), 2);

    // Entries whose squared distance reaches 2^31 - 1 are never taken.
    const float far[] = {1e6f, 2e6f};
    ColorMap mapF(COLOR_SPACE_GRAY, 2, SAMPLE_TYPE_F32, far);
    const float pf = 0.0f;
    // 1e6 squared is 1e12, far past 2^31 - 1, so neither entry is taken.
    EXPECT_EQ(mapF.nearestEntry(&pf), -1);

    ColorMap empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.nearestEntry(&pf), -1);
}

TEST(ColorMapTest, PropertiesAndUnsupportedSampleTypes)
{
    // CMYK means four samples per entry, so the entries lie four uint16 apart, and a null table
    // leaves them zero.
    ColorMap map(COLOR_SPACE_CMYK, 2, SAMPLE_TYPE_U16, nullptr);
    EXPECT_EQ(map.properties().samplesPerPixel(), 4);
    EXPECT_EQ(map.properties().bitsPerSample(), 16);
    EXPECT_EQ(map.properties().sampleType(), SAMPLE_TYPE_U16);
    EXPECT_EQ(map.entryU16(1) - map.entryU16(0), 4);
    EXPECT_EQ(map.entryU16(1)[3], 0);

    // Each of these types makes the constructor throw before any object exists.
    const int32_t unsupported[] = {SAMPLE_TYPE_I32, SAMPLE_TYPE_F64, 5};
    for (int32_t type : unsupported) {
        try {
            ColorMap bad(COLOR_SPACE_RGB, 1, type, nullptr);
            ADD_FAILURE() << type;
        } catch (const QVUtilException& e) {
            EXPECT_EQ(e.code(), QV_STS_COLORMAP_SAMPLE_TYPE);
        }
    }
}

TEST(ColorMapTest, AssignmentCopiesDeeplyAndRebindsTheMatcher)
{
    const uint8_t entries[] = {10, 20};
    ColorMap target;
    {
        ColorMap source(COLOR_SPACE_GRAY, 2, SAMPLE_TYPE_U8, entries);
        target = source;
        // Zeroing the source after the copy must not show in target.
        source.entryU8(1)[0] = 0;
    }
    // The matcher must search the copy's own entries, not the destroyed source's.
    const uint8_t p = 19;
    EXPECT_EQ(target.nearestEntry(&p), 1);
    EXPECT_EQ(target.entryU8(1)[0], 20);

    // Assigning the map to itself must keep both entries.
    ColorMap& self = target;
    target = self;
    EXPECT_EQ(target.entryCount(), 2);

    // Assigning an empty map drops both the entries and the matcher.
    target = ColorMap();
    EXPECT_TRUE(target.isEmpty());
    EXPECT_FALSE(target.hasMatcher());
}

TEST(ColorMapTest, SetEntryCopiesPixelSamples)
{
    ColorMap map(COLOR_SPACE_RGB, 2, SAMPLE_TYPE_U8, nullptr);
    const uint8_t rgb[] = {7, 8, 9};
    // The three RGB samples go into entry 1 only; entry 0 stays zero.
    map.setEntry(1, PixelValue(rgb, PixelProperties(), WINDOW_WIDTH_UNSET, WINDOW_CENTER_UNSET));
    EXPECT_EQ(map.entryU8(1)[2], 9);
    EXPECT_EQ(map.entryU8(0)[2], 0);
}

} // namespace
} // namespace Quorvel
