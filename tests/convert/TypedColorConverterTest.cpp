/*
 * Tests the typed colour converters on 8-bit and float samples: source and destination windows,
 * the statuses that convert throws before writing, clipping to what both views hold, bottom-up
 * rows and line interleave, colour maps on either side, and the two-stage YIQK path. Most cases
 * push one grey row through greyToRgb and compare the first sample of each output pixel. Windows
 * and maps are set on a converter before setSource, setDestination and convert. Converting twice
 * with the same converter must give the same output each time.
 */
#include "convert/TypedColorConverter.h"

#include <gtest/gtest.h>
#include <vector>

#include "convert/ColorConverters.h"
#include "image/ColorMap.h"
#include "tests/convert/ConverterTestSupport.h"

namespace Quorvel {
namespace {

// Plain 8-bit grey and RGB descriptions shared by the helper and most cases.
const PixelProperties GREY8 = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8);
const PixelProperties RGB8 = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8);

// Grey to grey through the per-pixel path (an RGB-to-grey converter fed RGB) is awkward;
// GrayToRgb shows the sample mapping in R, G and B alike.
std::vector<uint8_t> greyToRgb(GrayToRgbConverterU8U8& converter, const std::vector<uint8_t>& grey)
{
    // Three destination bytes per grey pixel, zero-filled so any pixel left unwritten shows up.
    std::vector<uint8_t> rgb(grey.size() * 3, 0);
    // One row whose width is the sample count; with one byte per grey pixel the pitch in bytes
    // equals that width.
    converter.setSource(grey.data(), int32_t(grey.size()), 1, int32_t(grey.size()), GREY8);
    // The pitch is three bytes per pixel times the width, matching the buffer size.
    converter.setDestination(rgb.data(), int32_t(grey.size()), 1, int32_t(rgb.size()), RGB8);
    converter.convert();
    // Only the first sample of each pixel, every third byte, is returned.
    std::vector<uint8_t> red;
    for (size_t i = 0; i < grey.size(); ++i)
        red.push_back(rgb[i * 3]);
    return red;
}

TEST(TypedColorConverterTest, SourceWindowsNarrowTheSourceRange)
{
    struct Case {
        float width, center;
        std::vector<uint8_t> in, out;
    };
    // Inputs outside a window clamp to its ends. With width 100, 40 reads as 78 and gives 0, and
    // 250 reads as 177 and gives 253. With the FLT_MAX width and centre 0 of the first case, the
    // mapping stays the identity.
    const Case cases[] = {
        {FLT_MAX, 0.0f, {0, 78, 255}, {0, 78, 255}},
        // Width 100: range 78..177, scale 2.56; 99 x 2.56 = 253.44 truncates.
        {100.0f, 0.0f, {78, 177, 40, 250}, {0, 253, 0, 253}},
        // Then centre 20: range 0..69 with the scale kept, so 69 and above give 176.
        {100.0f, 20.0f, {0, 69, 70, 255}, {0, 176, 176, 176}},
        // Centre 50 alone keeps the length 256: 0..177.
        {FLT_MAX, 50.0f, {0, 177, 200}, {0, 177, 177}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's width and centre.
        SCOPED_TRACE(testing::Message() << c.width << " " << c.center);
        GrayToRgbConverterU8U8 converter;
        converter.setSourceWindowWidth(c.width);
        converter.setSourceWindowCenter(c.center);
        // The second call checks that a repeated convert reproduces the result rather than
        // narrowing an already narrowed range.
        EXPECT_EQ(greyToRgb(converter, c.in), c.out);
        // Windows are applied to freshly set-up ranges each time, never accumulated.
        EXPECT_EQ(greyToRgb(converter, c.in), c.out);
    }
}

TEST(TypedColorConverterTest, DestinationWindowsNarrowTheDestinationRange)
{
    GrayToRgbConverterU8U8 converter;
    converter.setDestinationWindowWidth(100.0f);  // 78..177, scale 100 / 256
    // With a destination range of 78..177 and a scale of 100/256, 128 gives 78 + 128 × 0.390625 =
    // 128, and 255 gives 78 + 99.6, truncated to 177.
    EXPECT_EQ(greyToRgb(converter, {0, 255, 128}), (std::vector<uint8_t>{78, 177, 128}));
    // Resetting the width to FLT_MAX and the centre to -0 restores the full identity mapping.
    converter.setDestinationWindowWidth(FLT_MAX);
    converter.setDestinationWindowCenter(-0.0f);  // unset
    EXPECT_EQ(greyToRgb(converter, {0, 255, 128}), (std::vector<uint8_t>{0, 255, 128}));
}

TEST(TypedColorConverterTest, DegenerateFloatWindowsLeaveTheRangeAlone)
{
    GrayToRgbConverterF32U8 converter;
    // The float source is described with 8 bits per sample. The expected 100 for 99.7 shows that
    // float samples are rounded, not truncated.
    const PixelProperties source = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 8);
    // One converter is reused, so each width replaces the one before. Zero, negative, NaN and a
    // denormal width must each leave the range alone.
    for (float width : {0.0f, -3.0f, NAN, 1e-40f}) {
        converter.setSourceWindowWidth(width);
        EXPECT_EQ(convertPixel<uint8_t>(converter, RGB8, source, std::vector<float>{99.7f}),
                  (std::vector<uint8_t>{100, 100, 100}))
            << width;
    }
}

TEST(TypedColorConverterTest, FailuresComeBeforeAnyPixelIsWritten)
{
    std::vector<uint8_t> grey{10, 20};
    // Filled with 7 so that a single write by a failing convert would show.
    std::vector<uint8_t> rgb(6, 7);
    const std::vector<uint8_t> untouched = rgb;
    const PixelProperties grey16 = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16);
    // These maps carry no entry data; each case expects convert to reject them before any entry is
    // read.
    const ColorMap rgbMap(COLOR_SPACE_RGB, 2, SAMPLE_TYPE_U8, nullptr);
    const ColorMap greyMap(COLOR_SPACE_GRAY, 2, SAMPLE_TYPE_U8, nullptr);

    struct Case {
        const char* name;
        int32_t code;
        // Captureless lambdas convert to this plain function pointer, so each case only sets up
        // the converter it is given.
        void (*prepare)(GrayToRgbConverterU8U8&, std::vector<uint8_t>&, std::vector<uint8_t>&, const ColorMap&,
                        const ColorMap&, const PixelProperties&);
    };
    const Case cases[] = {
        {"no source", QV_STS_CONVERTER_NO_BUFFER,
         [](GrayToRgbConverterU8U8& c, std::vector<uint8_t>&, std::vector<uint8_t>& d, const ColorMap&,
            const ColorMap&, const PixelProperties&) { c.setDestination(d.data(), 2, 1, 6, RGB8); }},
        {"no destination", QV_STS_CONVERTER_NO_BUFFER,
         [](GrayToRgbConverterU8U8& c, std::vector<uint8_t>& s, std::vector<uint8_t>&, const ColorMap&,
            const ColorMap&, const PixelProperties&) { c.setSource(s.data(), 2, 1, 2, GREY8); }},
        {"16-bit source description", QV_STS_CONVERTER_SAMPLE_SIZE,
         [](GrayToRgbConverterU8U8& c, std::vector<uint8_t>& s, std::vector<uint8_t>& d, const ColorMap&,
            const ColorMap&, const PixelProperties& g16) {
             // A 16-bit description on the source of an 8-bit converter gives SAMPLE_SIZE.
             c.setSource(s.data(), 1, 1, 2, g16);
             c.setDestination(d.data(), 2, 1, 6, RGB8);
         }},
        {"destination map over three samples", QV_STS_CONVERTER_COLOR_MAP,
         [](GrayToRgbConverterU8U8& c, std::vector<uint8_t>& s, std::vector<uint8_t>& d, const ColorMap& rgb,
            const ColorMap&, const PixelProperties&) {
             c.setSource(s.data(), 2, 1, 2, GREY8);
             c.setDestination(d.data(), 2, 1, 6, RGB8);
             // A mapped side holds one index per pixel, so an RGB map on a three-sample RGB
             // destination fails with COLOR_MAP.
             c.setDestinationColorMap(rgb);
         }},
        {"source map of another colour space", QV_STS_CONVERTER_COLOR_MAP,
         [](GrayToRgbConverterU8U8& c, std::vector<uint8_t>& s, std::vector<uint8_t>& d, const ColorMap& rgb,
            const ColorMap&, const PixelProperties&) {
             c.setSource(s.data(), 2, 1, 2, GREY8);
             c.setDestination(d.data(), 2, 1, 6, RGB8);
             // An RGB map on a grey source fails because the map's colour space differs from that
             // side's.
             c.setSourceColorMap(rgb);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrayToRgbConverterU8U8 converter;
        c.prepare(converter, grey, rgb, rgbMap, greyMap, grey16);
        // thrownCode gives the status thrown by the callable, or 0 when convert returns normally.
        EXPECT_EQ(thrownCode([&] { converter.convert(); }), c.code);
        EXPECT_EQ(rgb, untouched);
    }

    // A float side can hold no palette index.
    GrayToRgbConverterF32U8 floats;
    std::vector<float> f{1.0f};
    PixelProperties floatGrey = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32);
    floats.setSource(f.data(), 1, 1, 4, floatGrey);
    floats.setDestination(rgb.data(), 1, 1, 3, RGB8);
    // A map on a float source is rejected with COLOR_MAP.
    floats.setSourceColorMap(ColorMap(COLOR_SPACE_GRAY, 2, SAMPLE_TYPE_F32, nullptr));
    EXPECT_EQ(thrownCode([&] { floats.convert(); }), QV_STS_CONVERTER_COLOR_MAP);
    // With the description's sample type changed to I32, the same map still gives COLOR_MAP, and
    // the destination stays untouched through both failures.
    floatGrey.setSampleType(SAMPLE_TYPE_I32);
    floats.setSource(f.data(), 1, 1, 4, floatGrey);
    EXPECT_EQ(thrownCode([&] { floats.convert(); }), QV_STS_CONVERTER_COLOR_MAP);
    EXPECT_EQ(rgb, untouched);
}

TEST(TypedColorConverterTest, OnlyRowsAndPixelsBothViewsHoldAreConverted)
{
    struct Case {
        const char* name;
        int32_t sourceWidth, sourceHeight, sourcePitch, destinationWidth, destinationHeight, destinationPitch;
        int32_t convertedRows, convertedPixels;
    };
    // The rows converted are the smaller of the two heights, and the pixels per row the smaller of
    // the two widths. A pitch of 0 or a negative width or height converts nothing and throws
    // nothing.
    const Case cases[] = {
        {"equal", 4, 3, 4, 4, 3, 12, 3, 4},
        {"shorter source", 4, 2, 4, 4, 3, 12, 2, 4},
        {"narrower source", 3, 3, 4, 4, 3, 12, 3, 3},
        {"destination pitch 0", 4, 3, 4, 4, 3, 0, 0, 0},
        {"source pitch 0", 4, 3, 0, 4, 3, 12, 0, 0},
        {"negative width", -4, 3, 4, 4, 3, 12, 0, 0},
        {"negative height", 4, 3, 4, 4, -3, 12, 0, 0},
    };
    std::vector<uint8_t> grey(12);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(10 + i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 1 so that unconverted pixels are visible.
        std::vector<uint8_t> rgb(36, 1);
        GrayToRgbConverterU8U8 converter;
        converter.setSource(grey.data(), c.sourceWidth, c.sourceHeight, c.sourcePitch, GREY8);
        converter.setDestination(rgb.data(), c.destinationWidth, c.destinationHeight, c.destinationPitch, RGB8);
        converter.convert();
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                const bool converted = y < c.convertedRows && x < c.convertedPixels;
                // With a 12-byte destination pitch and 3 bytes per pixel, this reads the green
                // sample of pixel (x, y). With a 4-byte source pitch, it compares it against
                // grey[y × 4 + x].
                EXPECT_EQ(rgb[size_t(y * 12 + x * 3 + 1)], converted ? grey[size_t(y * 4 + x)] : 1) << x << "," << y;
            }
    }
}

TEST(TypedColorConverterTest, BottomUpRowsAndLineInterleave)
{
    // A negative pitch walks the rows upwards from the given start.
    std::vector<uint8_t> grey{1, 2, 3, 4};
    std::vector<uint8_t> rgb(12, 0);
    GrayToRgbConverterU8U8 converter;
    // Starting at the second row with pitch -2, source row 0 is {3, 4} and row 1 is {1, 2}.
    converter.setSource(grey.data() + 2, 2, 2, -2, GREY8);
    PixelProperties lines(INTERLEAVE_LINE, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    const int32_t offsets[] = {0, 2, 4};
    // With line interleave and one sample per pixel, each 6-byte row holds R at bytes 0..1, G at
    // 2..3 and B at 4..5. Hence the expected row {3, 4, 3, 4, 3, 4} and then {1, 2, 1, 2, 1, 2}.
    lines.setBandOffsets(offsets);
    lines.setSamplesPerPixel(1);
    converter.setDestination(rgb.data(), 2, 2, 6, lines);
    converter.convert();
    EXPECT_EQ(rgb, (std::vector<uint8_t>{3, 4, 3, 4, 3, 4, 1, 2, 1, 2, 1, 2}));
}

TEST(TypedColorConverterTest, ColourMapsOnEitherSide)
{
    const uint8_t palette[] = {0, 0, 0, 255, 0, 0, 250, 0, 0};
    const ColorMap rgbMap(COLOR_SPACE_RGB, 3, SAMPLE_TYPE_U8, palette);
    PixelProperties indices = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    // An RGB description narrowed to one sample per pixel, so each byte is a palette index.
    indices.setSamplesPerPixel(1);

    // Source indices through an RGB palette into grey; an index beyond the palette reads
    // a zero colour.
    RgbToGrayConverterU8U8 toGrey;
    toGrey.setSourceColorMap(rgbMap);
    std::vector<uint8_t> source{0, 1, 2, 3, 255};
    std::vector<uint8_t> grey(5, 9);
    toGrey.setSource(source.data(), 5, 1, 5, indices);
    toGrey.setDestination(grey.data(), 5, 1, 5, GREY8);
    toGrey.convert();
    // Entries 1 and 2, pure red of 255 and 250, give grey 76 and 75. Indices 3 and 255 lie beyond
    // the three entries.
    EXPECT_EQ(grey, (std::vector<uint8_t>{0, 76, 75, 0, 0}));

    // Grey matched against an RGB palette: the nearest entry's index, the first of equals
    // (5 lies as near to 0 as to 10; the last two entries are the same colour).
    const uint8_t greyish[] = {0, 0, 0, 10, 10, 10, 10, 10, 10};
    GrayToRgbConverterU8U8 toIndex;
    toIndex.setDestinationColorMap(ColorMap(COLOR_SPACE_RGB, 3, SAMPLE_TYPE_U8, greyish));
    std::vector<uint8_t> greys{0, 10, 5, 200};
    std::vector<uint8_t> out(4, 9);
    toIndex.setSource(greys.data(), 4, 1, 4, GREY8);
    toIndex.setDestination(out.data(), 4, 1, 4, indices);
    toIndex.convert();
    // 0 matches entry 0, and 10 matches entry 1, the first of the two equal entries. 5 ties
    // between 0 and 10 and takes entry 0, and 200 lies nearest 10, so it gives entry 1.
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 0, 1}));

    // Both maps: palette colours re-matched against another palette; a palette without
    // entries yields index 0.
    RgbToGrayConverterU8U8 both;
    const uint8_t greyPalette[] = {0, 80, 255};
    PixelProperties greyIndices = GREY8;
    both.setSourceColorMap(rgbMap);
    both.setDestinationColorMap(ColorMap(COLOR_SPACE_GRAY, 3, SAMPLE_TYPE_U8, greyPalette));
    std::vector<uint8_t> mapped(3, 9);
    both.setSource(source.data(), 3, 1, 3, indices);
    both.setDestination(mapped.data(), 3, 1, 3, greyIndices);
    both.convert();
    // Source indices 0, 1 and 2 give black and the two reds, which are grey 0, 76 and 75. Those
    // lie nearest the grey entries 0, 80 and 80, giving indices 0, 1 and 1.
    EXPECT_EQ(mapped, (std::vector<uint8_t>{0, 1, 1}));
    both.setDestinationColorMap(ColorMap(COLOR_SPACE_GRAY, 0, SAMPLE_TYPE_U8, nullptr));
    // The same views are reused, so only the emptied destination map changes the result.
    both.convert();
    EXPECT_EQ(mapped, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(TypedColorConverterTest, YiqkToRgbRunsItsTwoStagesOnTheSourceType)
{
    YiqkToRgbConverterU16U8 converter;
    const auto rgb = convertPixel<uint8_t>(converter, RGB8, pixelFormat(COLOR_SPACE_YIQK, SAMPLE_TYPE_U16),
                                           std::vector<uint16_t>{255, 0, 0, 0});
    // YIQK white gives CMYK 0 in 16-bit samples, which the arithmetic kernel takes to white.
    EXPECT_EQ(rgb, (std::vector<uint8_t>{255, 255, 255}));
    // The first stage writes CMYK.
    EXPECT_EQ(converter.kernel().firstStage().destinationProperties.colorSpace(), COLOR_SPACE_CMYK);
    // The second stage reads the same 16-bit sample type as the source, so the intermediate stays
    // in the source type.
    EXPECT_EQ(converter.kernel().secondStage().sourceProperties.sampleType(), SAMPLE_TYPE_U16);
}

} // namespace
} // namespace Quorvel
