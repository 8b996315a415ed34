/*
 * Checks SameSpaceConverter, which converts between samples of the same or related colour spaces.
 * Each test sets optional source and destination windows, then the buffers, then calls convert,
 * and compares the output with a hand-built result or with the kernel's own scaleU8. When nothing
 * would change, the converter copies instead of mapping pixel by pixel, so several cases probe
 * which path runs and what each one leaves in the destination.
 */
#include "convert/SameSpaceConverter.h"

#include <gtest/gtest.h>
#include <vector>

#include "convert/ColorConverters.h"
#include "image/ColorMap.h"
#include "tests/convert/ConverterTestSupport.h"

namespace Quorvel {
namespace {

const PixelProperties RGB8 = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8);

struct Windows {
    // FLT_MAX as width and 0 as centre are values the window checks treat as unset, so the
    // defaults set no window.
    float sourceWidth = FLT_MAX, sourceCenter = 0, destinationWidth = FLT_MAX, destinationCenter = 0;
};

std::vector<uint8_t> convertRgb(const PixelProperties& properties, const std::vector<uint8_t>& in,
                                const Windows& w = {})
{
    SameSpaceConverterU8U8 converter;
    converter.setSourceWindowWidth(w.sourceWidth);
    converter.setSourceWindowCenter(w.sourceCenter);
    converter.setDestinationWindowWidth(w.destinationWidth);
    converter.setDestinationWindowCenter(w.destinationCenter);
    // Both sides share one description, so only the windows can make the ranges differ.
    return convertPixel<uint8_t>(converter, properties, properties, in);
}

TEST(SameSpaceConverterTest, CopiesWhenNothingWouldChange)
{
    // Six bits give a range of 0..63, while the input samples go up to 200.
    PixelProperties sixBits = RGB8;
    sixBits.setBitsPerSample(6);
    struct Case {
        const char* name;
        Windows windows;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        // A copy keeps samples beyond the bits per sample; the per-pixel path would clamp.
        {"no windows", {}, {200, 10, 63}},
        // Width 100 centre 100 on both sides gives 50..149 on both: still a copy.
        {"equal windows", {100, 100, 100, 100}, {200, 10, 63}},
        // A source window alone makes the ranges differ: per pixel, clamped to 6 bits.
        {"source window", {64, 0, FLT_MAX, 0}, {63, 10, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the copy cases 200 passes through untouched; in the per-pixel case it is clamped to
        // 63.
        EXPECT_EQ(convertRgb(sixBits, {200, 10, 63}, c.windows), c.out);
    }
}

TEST(SameSpaceConverterTest, PerPixelMappingBandByBand)
{
    SameSpaceConverterU16U8 narrowing;
    EXPECT_EQ(convertPixel<uint8_t>(narrowing, pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8),
                                    pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16), std::vector<uint16_t>{65535}),
              std::vector<uint8_t>{255});
    // 256 / 256 = 1: the 16-bit value is scaled down by the ratio of the ranges.
    EXPECT_EQ(convertPixel<uint8_t>(narrowing, pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8),
                                    pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16), std::vector<uint16_t>{256}),
              std::vector<uint8_t>{1});

    // Grey from YIQ or YIQK takes the luminance.
    SameSpaceConverterU8U8 luma;
    for (int32_t space : {COLOR_SPACE_YIQ, COLOR_SPACE_YIQK}) {
        std::vector<uint8_t> yiq{77, 3, 4, 5};
        // YIQ keeps three samples and YIQK four; the values after Y must not reach the grey
        // output.
        yiq.resize(size_t(samplesPerColorSpace(space)));
        EXPECT_EQ(convertPixel<uint8_t>(luma, pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8),
                                        pixelFormat(space, SAMPLE_TYPE_U8), yiq),
                  std::vector<uint8_t>{77});
    }

    // Blue-green-red memory order into red-green-blue is a per-pixel reorder.
    PixelProperties bgr = RGB8;
    const int32_t reversed[] = {2, 1, 0};
    bgr.setBandOffsets(reversed);
    // Offsets 2, 1, 0 put the source's band 0 in the last byte, so the bytes come out in reverse
    // order.
    EXPECT_EQ(convertPixel<uint8_t>(luma, RGB8, bgr, std::vector<uint8_t>{1, 2, 3}),
              (std::vector<uint8_t>{3, 2, 1}));
}

TEST(SameSpaceConverterTest, UnrelatedColourSpacesAreRefused)
{
    SameSpaceConverterU8U8 converter;
    EXPECT_EQ(thrownCode([&] {
                  // CMYK into RGB and RGB into grey are refused with the mismatch code, unlike YIQ
                  // into grey above.
                  convertPixel<uint8_t>(converter, RGB8, pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_U8),
                                        std::vector<uint8_t>{1, 2, 3, 4});
              }),
              QV_STS_CONVERTER_SPACE_MISMATCH);
    EXPECT_EQ(thrownCode([&] {
                  convertPixel<uint8_t>(converter, pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8), RGB8,
                                        std::vector<uint8_t>{1, 2, 3});
              }),
              QV_STS_CONVERTER_SPACE_MISMATCH);
    SameSpaceConverterU8U8 empty;
    // Calling convert with no source or destination set throws the no-buffer code.
    EXPECT_EQ(thrownCode([&] { empty.convert(); }), QV_STS_CONVERTER_NO_BUFFER);
}

TEST(SameSpaceConverterTest, DestinationMapTurnsACopyIntoIndices)
{
    // Entry 0 is black, entry 1 has red 255 and entry 2 has red 250.
    const uint8_t palette[] = {0, 0, 0, 255, 0, 0, 250, 0, 0};
    PixelProperties indices = RGB8;
    indices.setSamplesPerPixel(1);
    SameSpaceConverterU8U8 converter;
    converter.setDestinationColorMap(ColorMap(COLOR_SPACE_RGB, 3, SAMPLE_TYPE_U8, palette));
    std::vector<uint8_t> rgb{253, 0, 0, 1, 1, 1};
    // Filled with 9, so both indices must actually be written.
    std::vector<uint8_t> out(2, 9);
    converter.setSource(rgb.data(), 2, 1, 6, RGB8);
    converter.setDestination(out.data(), 2, 1, 2, indices);
    converter.convert();
    // 253 lies 2 from entry 1's red and 3 from entry 2's, and the expected index is 1; (1, 1, 1)
    // lies nearest black, index 0.
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 0}));
}

// Layouts a block copy would get wrong: only what the per-pixel path writes may change.
TEST(SameSpaceConverterTest, CopiesOnlyWhatBothViewsHold)
{
    struct Case {
        const char* name;
        int32_t interleave, samplesPerPixel, width, height, sourcePitch, destinationPitch, sourceWidth, sourceHeight;
    };
    const Case cases[] = {
        {"tight rows", INTERLEAVE_PIXEL, 3, 4, 3, 12, 12, 4, 3},
        {"padded equal pitches", INTERLEAVE_PIXEL, 3, 4, 3, 16, 16, 4, 3},
        {"unequal pitches", INTERLEAVE_PIXEL, 3, 4, 3, 13, 17, 4, 3},
        {"extra sample per pixel", INTERLEAVE_PIXEL, 4, 4, 3, 16, 16, 4, 3},
        {"narrower source", INTERLEAVE_PIXEL, 3, 4, 3, 12, 12, 2, 3},
        {"shorter source", INTERLEAVE_PIXEL, 3, 4, 3, 12, 12, 4, 1},
        {"line interleave", INTERLEAVE_LINE, 1, 4, 3, 12, 14, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelProperties p(c.interleave, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
        p.setSamplesPerPixel(c.samplesPerPixel);
        if (c.interleave == INTERLEAVE_LINE) {
            const int32_t offsets[] = {0, 4, 8};
            p.setBandOffsets(offsets);
        }
        // With pixel interleave, pixels are samplesPerPixel bytes apart; with line interleave each
        // band has its own run in the row, at offsets 0, 4 and 8, so pixels are one byte apart.
        const int32_t step = c.interleave == INTERLEAVE_PIXEL ? c.samplesPerPixel : 1;
        // Eight spare bytes follow the last row, and the bytes are numbered from 1 so each copied
        // byte can be told apart.
        std::vector<uint8_t> source(size_t(c.sourcePitch * c.height + 8));
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = uint8_t(i + 1);
        std::vector<uint8_t> destination(size_t(c.destinationPitch * c.height + 8), 0xEE);

        // What the per-pixel path writes, by hand.
        std::vector<uint8_t> expected = destination;
        // Only the overlap of the two sizes and the three colour bands is written; a fourth
        // sample, row padding and the spare tail must keep 0xEE.
        for (int32_t y = 0; y < std::min(c.height, c.sourceHeight); ++y)
            for (int32_t x = 0; x < std::min(c.width, c.sourceWidth); ++x)
                for (int32_t i = 0; i < 3; ++i)
                    expected[size_t(y * c.destinationPitch + x * step + p.bandOffset(i))] =
                        source[size_t(y * c.sourcePitch + x * step + p.bandOffset(i))];

        SameSpaceConverterU8U8 converter;
        converter.setSource(source.data(), c.sourceWidth, c.sourceHeight, c.sourcePitch, p);
        converter.setDestination(destination.data(), c.width, c.height, c.destinationPitch, p);
        converter.convert();
        EXPECT_EQ(destination, expected);
    }
}

TEST(SameSpaceConverterTest, TabulatedMappingMatchesTheScalingRule)
{
    PixelProperties five = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8, 5);
    // No window, then a source window alone, then a destination window alone.
    for (const Windows& w : {Windows{}, Windows{100, 40, FLT_MAX, 0}, Windows{FLT_MAX, 0, 30, 200}}) {
        SameSpaceConverterU8U8 converter;
        converter.setSourceWindowWidth(w.sourceWidth);
        converter.setSourceWindowCenter(w.sourceCenter);
        converter.setDestinationWindowWidth(w.destinationWidth);
        converter.setDestinationWindowCenter(w.destinationCenter);
        std::vector<uint8_t> all(256), out(256);
        for (int32_t v = 0; v < 256; ++v)
            all[size_t(v)] = uint8_t(v);
        // A 5-bit source holding all 256 byte values, including those above its maximum of 31.
        converter.setSource(all.data(), 256, 1, 256, five);
        converter.setDestination(out.data(), 256, 1, 256, pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8));
        converter.convert();
        for (int32_t v = 0; v < 256; ++v)
            ASSERT_EQ(out[size_t(v)], converter.kernel().scaleU8(uint8_t(v))) << v;
    }
}

} // namespace
} // namespace Quorvel
