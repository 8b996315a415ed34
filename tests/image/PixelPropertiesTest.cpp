/*
 * Tests of pixel format properties: the defaults, the component count of each colour space, and
 * the bytes of each sample type. They also check how changing the colour space resizes samples and
 * resets band offsets, and which fields take part in equality. offsetsOf reads componentCount
 * offsets, so an unknown colour space yields an empty list.
 */
#include "image/PixelProperties.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quorvel {
namespace {

std::vector<int32_t> offsetsOf(const PixelProperties& p)
{
    return std::vector<int32_t>(p.bandOffsets(), p.bandOffsets() + p.componentCount());
}

TEST(PixelPropertiesTest, DefaultIsEightBitRgbPixelInterleaved)
{
    PixelProperties p;
    EXPECT_EQ(p.interleave(), INTERLEAVE_PIXEL);
    EXPECT_EQ(p.colorSpace(), COLOR_SPACE_RGB);
    EXPECT_EQ(p.bitsPerSample(), 8);
    EXPECT_EQ(p.samplesPerPixel(), 3);
    EXPECT_EQ(p.rowAlignment(), 1);
    EXPECT_EQ(p.sampleType(), SAMPLE_TYPE_U8);
    EXPECT_EQ(offsetsOf(p), (std::vector<int32_t>{0, 1, 2}));
}

TEST(PixelPropertiesTest, ComponentsAndSampleBytesPerId)
{
    const struct {
        int32_t id;
        int components;
    } spaces[] = {{COLOR_SPACE_RGB, 3}, {1, 0},       {COLOR_SPACE_CMYK, 4}, {COLOR_SPACE_GRAY, 1},
                  {COLOR_SPACE_RGBK, 4}, {COLOR_SPACE_YIQ, 3}, {COLOR_SPACE_YIQK, 4}, {3000, 0}, {-1, 0}};
    // Ids with no known colour space, such as 1, 3000 or −1, give zero components.
    for (const auto& c : spaces)
        EXPECT_EQ(samplesPerColorSpace(c.id), c.components) << c.id;

    const struct {
        int32_t id;
        int32_t bytes;
    } types[] = {{SAMPLE_TYPE_U8, 1}, {SAMPLE_TYPE_U16, 2}, {SAMPLE_TYPE_I32, 4},
                 {SAMPLE_TYPE_F32, 4}, {SAMPLE_TYPE_F64, 8}, {3, 0}};
    for (const auto& t : types) {
        EXPECT_EQ(bytesPerSampleType(t.id), t.bytes) << t.id;
        // bitsPerSample is eight times the sample type's byte size, so the unknown type 3 gives 0.
        EXPECT_EQ(PixelProperties(INTERLEAVE_PIXEL, COLOR_SPACE_GRAY, t.id).bitsPerSample(), 8 * t.bytes);
    }
}

TEST(PixelPropertiesTest, SetColorSpaceAdjustsSamplesAndResetsOffsets)
{
    const struct {
        int32_t startSamples;
        int32_t space;
        int32_t samples;
        std::vector<int32_t> offsets;
    } cases[] = {
        {3, COLOR_SPACE_GRAY, 1, {0}},
        {3, COLOR_SPACE_CMYK, 4, {0, 1, 2, 3}},
        {4, COLOR_SPACE_YIQ, 4, {0, 1, 2}},  // padding is kept
        {4, COLOR_SPACE_GRAY, 1, {0}},       // grey is always one sample
        {3, 3000, 3, {}},
    };
    // Each case starts from BGR offsets. setColorSpace raises the sample count to the component
    // count (3 to 4 for CMYK) but keeps extra samples (4 with YIQ), forces grey to 1, and resets
    // the offsets to 0, 1, 2 and so on. An unknown space keeps 3 samples and lists no offsets.
    for (const auto& c : cases) {
        PixelProperties p;
        p.setSamplesPerPixel(c.startSamples);
        const int32_t bgr[] = {2, 1, 0};
        p.setBandOffsets(bgr);
        p.setColorSpace(c.space);
        EXPECT_EQ(p.samplesPerPixel(), c.samples) << c.space;
        EXPECT_EQ(offsetsOf(p), c.offsets) << c.space;
    }
}

TEST(PixelPropertiesTest, BandOffsetsFollowColourSpace)
{
    PixelProperties p;
    const int32_t bgr[] = {2, 1, 0};
    p.setBandOffsets(bgr);
    EXPECT_EQ(offsetsOf(p), (std::vector<int32_t>{2, 1, 0}));
    p.setColorSpace(COLOR_SPACE_CMYK);
    // Passing null restores offsets 0 up to the component count minus one, here four for CMYK.
    p.setBandOffsets(nullptr);
    EXPECT_EQ(offsetsOf(p), (std::vector<int32_t>{0, 1, 2, 3}));

    PixelProperties copy = p;
    const int32_t other[] = {3, 2, 1, 0};
    p.setBandOffsets(other);
    // The copy keeps its own offsets, so later changes to p do not reach it.
    EXPECT_EQ(offsetsOf(copy), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(PixelPropertiesTest, EqualityIgnoresSampleTypeButNotAnyOffset)
{
    PixelProperties a;
    PixelProperties b;
    b.setSampleType(SAMPLE_TYPE_U16);
    EXPECT_TRUE(a == b);

    // Line-interleaved layouts hold one sample per pixel; components in another order must
    // still compare unequal, or a same-space copy would skip the reorder.
    PixelProperties line1(INTERLEAVE_LINE, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    line1.setSamplesPerPixel(1);
    PixelProperties line2 = line1;
    const int32_t forward[] = {0, 100, 200};
    const int32_t backward[] = {200, 100, 0};
    line1.setBandOffsets(forward);
    line2.setBandOffsets(backward);
    // The two differ only in the order of their offsets, and that alone makes them unequal.
    EXPECT_FALSE(line1 == line2);
    line2.setBandOffsets(forward);
    EXPECT_TRUE(line1 == line2);

    PixelProperties c;
    c.setRowAlignment(4);
    // Row alignment takes part in equality, unlike sample type.
    EXPECT_TRUE(a != c);
    PixelProperties d;
    d.setColorSpace(3000);
    EXPECT_EQ(d.componentCount(), 0);
    // A space with no components still compares equal to itself.
    EXPECT_TRUE(d == d);
}

} // namespace
} // namespace Quorvel
