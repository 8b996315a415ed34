// The conversion driver of the converters into 16-bit and float samples: windows on either
// side, colour maps, the statuses it raises before writing, the same-space copy, and views
// that must not be left.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "convert/ColorConverters.h"
#include "image/ColorMap.h"
#include "tests/common/HostPixelMemory.h"
#include "tests/convert/ConverterTestSupport.h"

namespace Quorvel {
namespace {

// Shared 8-bit grey, 16-bit grey and 16-bit RGB descriptions.
const PixelProperties GREY8 = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8);
const PixelProperties GREY16 = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16);
const PixelProperties RGB16 = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16);

TEST(WideConversionTest, WindowsNarrowTheRangesOfEitherSide)
{
    struct Case {
        const char* name;
        float sourceWidth, sourceCenter, destinationWidth, destinationCenter;
        uint8_t sourceMinimum, sourceMaximum;
        uint16_t destinationMinimum, destinationMaximum;
        // The scale is the destination length over the source length: 65536/256 = 256 with no
        // windows, 65536/100 = 655.36 with a source width of 100, and 1000/256 with a destination
        // width of 1000.
        float scale;
    };
    // Source width 100 about the default centre gives 78..177. Centre 50 with the full length
    // gives 50 - 128 = -78, clipped to 0, up to 177. Width 100 at centre 50 gives 0..99.
    // Destination width 1000 about the default centre gives 32268..33267, and at centre 600 it
    // gives 600 - 500 = 100 up to 1099.
    const Case cases[] = {
        {"none", FLT_MAX, 0, FLT_MAX, 0, 0, 255, 0, 65535, 256},
        {"source width 100", 100, 0, FLT_MAX, 0, 78, 177, 0, 65535, 655.36f},
        {"source centre 50", FLT_MAX, 50, FLT_MAX, 0, 0, 177, 0, 65535, 256},
        {"source width 100, centre 50", 100, 50, FLT_MAX, 0, 0, 99, 0, 65535, 655.36f},
        {"destination width 1000", FLT_MAX, 0, 1000, 0, 0, 255, 32268, 33267, 1000.0f / 256},
        {"centres of -0 and NaN are unset", FLT_MAX, -0.0f, FLT_MAX, NAN, 0, 255, 0, 65535, 256},
        {"destination width and centre", FLT_MAX, 0, 1000, 600, 0, 255, 100, 1099, 1000.0f / 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrayToRgbConverterU8U16 converter;
        converter.setSourceWindowWidth(c.sourceWidth);
        converter.setSourceWindowCenter(c.sourceCenter);
        converter.setDestinationWindowWidth(c.destinationWidth);
        converter.setDestinationWindowCenter(c.destinationCenter);
        // Two rounds on the same converter must yield identical ranges.
        for (int round = 0; round < 2; ++round) {
            // Windows act on freshly set-up ranges every time.
            convertPixel<uint16_t>(converter, RGB16, GREY8, std::vector<uint8_t>{0});
            const auto& k = converter.kernel();
            EXPECT_EQ(k.sourceRange.minimum, c.sourceMinimum);
            EXPECT_EQ(k.sourceRange.maximum, c.sourceMaximum);
            EXPECT_EQ(k.destinationRange.minimum, c.destinationMinimum);
            EXPECT_EQ(k.destinationRange.maximum, c.destinationMaximum);
            EXPECT_FLOAT_EQ(k.scale, c.scale);
        }
    }
}

TEST(WideConversionTest, FloatWindowsOfNoLengthOrEndlessWidth)
{
    const PixelProperties greyF = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 8);
    const PixelProperties rgbF = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 8);
    // A source window of no length would divide by zero: it counts as unset.
    for (float width : {0.0f, -3.0f, NAN}) {
        GrayToRgbConverterF32F32 converter;
        converter.setSourceWindowWidth(width);
        EXPECT_EQ(convertPixel<float>(converter, rgbF, greyF, std::vector<float>{99.5f}),
                  (std::vector<float>{99.5f, 99.5f, 99.5f}))
            << width;
    }
    // An endless width is set: the whole float range.
    GrayToRgbConverterF32U16 endless;
    endless.setSourceWindowWidth(INFINITY);
    convertPixel<uint16_t>(endless, RGB16, greyF, std::vector<float>{1.0f});
    // An infinite width spans the float range, clamped to plus and minus FLT_MAX.
    EXPECT_EQ(endless.kernel().sourceRange.minimum, -FLT_MAX);
    EXPECT_EQ(endless.kernel().sourceRange.maximum, FLT_MAX);
    // A destination float window of width 0 holds every value at its centre.
    GrayToRgbConverterU16F32 flat;
    flat.setDestinationWindowWidth(0.0f);
    flat.setDestinationWindowCenter(7.0f);
    // 40000 is far from 7, yet every output sample is 7.
    EXPECT_EQ(convertPixel<float>(flat, rgbF, GREY16, std::vector<uint16_t>{40000}), (std::vector<float>{7, 7, 7}));
}

TEST(WideConversionTest, ColourMapsOnEitherSide)
{
    // A 16-bit grey palette of 301 entries, entry i holding 100 x i.
    std::vector<uint16_t> palette(301);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = uint16_t(100 * i);
    const ColorMap greyMap(COLOR_SPACE_GRAY, int32_t(palette.size()), SAMPLE_TYPE_U16, palette.data());

    // Source indices: 300 selects entry 300; indices beyond the palette read a zero colour.
    GrayToRgbConverterU16U16 fromIndex;
    fromIndex.setSourceColorMap(greyMap);
    const std::vector<uint16_t> indices{300, 2, 301, 65535};
    std::vector<uint16_t> rgb(12, 9);
    // The source pitch is 8 bytes, four 16-bit indices. The destination pitch is 24 bytes, four
    // pixels of three 16-bit samples.
    fromIndex.setSource(indices.data(), 4, 1, 8, GREY16);
    fromIndex.setDestination(rgb.data(), 4, 1, 24, RGB16);
    fromIndex.convert();
    // Index 2 reads entry 2, which is 200. Indices 301 and 65535 lie beyond the 301 entries and
    // give black.
    EXPECT_EQ(rgb, (std::vector<uint16_t>{30000, 30000, 30000, 200, 200, 200, 0, 0, 0, 0, 0, 0}));

    // Destination indices: the nearest entry, the first of equals; a palette without entries
    // gives index 0.
    const uint16_t rgbPalette[] = {0, 0, 0, 1000, 1000, 1000, 1000, 1000, 1000, 60000, 60000, 60000};
    PixelProperties rgbIndices = RGB16;
    // A 16-bit RGB description narrowed to one sample per pixel, so each sample is an index into
    // the RGB palette.
    rgbIndices.setSamplesPerPixel(1);
    GrayToRgbConverterU8U16 toIndex;
    toIndex.setDestinationColorMap(ColorMap(COLOR_SPACE_RGB, 4, SAMPLE_TYPE_U16, rgbPalette));
    const std::vector<uint8_t> greys{0, 4, 1, 255};
    std::vector<uint16_t> out(4, 9);
    toIndex.setSource(greys.data(), 4, 1, 4, GREY8);
    toIndex.setDestination(out.data(), 4, 1, 8, rgbIndices);
    toIndex.convert();
    // With the scale of 256 shown in the windows test, 4 becomes 1024. It lies nearest 1000, which
    // is the first of the equal entries 1 and 2, giving index 1. 1 becomes 256, nearer 0 than
    // 1000, and 255 becomes 65280, nearest 60000 at index 3.
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 1, 0, 3}));
    toIndex.setDestinationColorMap(ColorMap(COLOR_SPACE_RGB, 0, SAMPLE_TYPE_U16, nullptr));
    // Only the map changed; the same views are converted again.
    toIndex.convert();
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 0, 0, 0}));

    // Both: palette colours matched against another palette.
    RgbToGrayConverterU16U16 both;
    both.setSourceColorMap(ColorMap(COLOR_SPACE_RGB, 4, SAMPLE_TYPE_U16, rgbPalette));
    both.setDestinationColorMap(greyMap);
    const std::vector<uint16_t> sourceIndices{0, 1, 3};
    std::vector<uint16_t> greyIndices(3, 9);
    both.setSource(sourceIndices.data(), 3, 1, 6, rgbIndices);
    both.setDestination(greyIndices.data(), 3, 1, 6, GREY16);
    // Source entries 0, 1 and 3 are the greys 0, 1000 and 60000. 1000 is exactly entry 10 of the
    // grey palette.
    both.convert();
    // 60000 lies nearest to the last entry, 30000.
    EXPECT_EQ(greyIndices, (std::vector<uint16_t>{0, 10, 300}));
}

TEST(WideConversionTest, FailuresComeBeforeAnyPixelIsWritten)
{
    const PixelProperties rgbF = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 8);
    const PixelProperties greyF = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 8);
    std::vector<uint16_t> source{1, 2, 3, 4};
    std::vector<float> floats{1, 2, 3, 4};
    const std::vector<float> untouched(12, -1.0f);
    std::vector<float> destination = untouched;
    const ColorMap greyMap(COLOR_SPACE_GRAY, 2, SAMPLE_TYPE_U16, nullptr);
    const ColorMap floatMap(COLOR_SPACE_GRAY, 2, SAMPLE_TYPE_F32, nullptr);

    struct Case {
        const char* name;
        int32_t code;
        ColorConverter* converter;
    };
    // Each converter is set up once with one fault and then converted only inside the loop.
    GrayToRgbConverterU16F32 noSource, noDestination, sizes, floatMapped, mapSpace;
    CmykToRgbConverterU16F32 pair;
    SameSpaceConverterU16F32 mismatch;
    GrayToRgbConverterF32F32 floatSide;
    noDestination.setSource(source.data(), 4, 1, 8, GREY16);
    noSource.setDestination(destination.data(), 4, 1, 48, rgbF);
    // GREY8 describes the 16-bit samples behind a U16 source, giving SAMPLE_SIZE.
    sizes.setSource(source.data(), 4, 1, 8, GREY8);
    sizes.setDestination(destination.data(), 4, 1, 48, rgbF);
    floatMapped.setSource(source.data(), 4, 1, 8, GREY16);
    floatMapped.setDestination(destination.data(), 4, 1, 48, rgbF);
    // A map on the float destination gives COLOR_MAP.
    floatMapped.setDestinationColorMap(greyMap);
    mapSpace.setSource(source.data(), 4, 1, 8, GREY16);
    mapSpace.setDestination(destination.data(), 4, 1, 48, rgbF);
    mapSpace.setSourceColorMap(ColorMap(COLOR_SPACE_RGB, 2, SAMPLE_TYPE_U16, nullptr));
    // A CMYK-to-RGB converter given an RGB source description gives COLOR_SPACES.
    pair.setSource(source.data(), 1, 1, 8, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16));
    pair.setDestination(destination.data(), 1, 1, 12, rgbF);
    // A same-space converter between RGB and grey gives SPACE_MISMATCH.
    mismatch.setSource(source.data(), 1, 1, 8, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16));
    mismatch.setDestination(destination.data(), 1, 1, 4, greyF);
    floatSide.setSource(floats.data(), 4, 1, 16, greyF);
    floatSide.setDestination(destination.data(), 4, 1, 48, rgbF);
    floatSide.setSourceColorMap(floatMap);
    const Case cases[] = {
        {"no destination", QV_STS_CONVERTER_NO_BUFFER, &noDestination},
        {"no source", QV_STS_CONVERTER_NO_BUFFER, &noSource},
        {"8-bit description on a 16-bit side", QV_STS_CONVERTER_SAMPLE_SIZE, &sizes},
        {"map on a float destination", QV_STS_CONVERTER_COLOR_MAP, &floatMapped},
        {"map of another colour space", QV_STS_CONVERTER_COLOR_MAP, &mapSpace},
        {"map on a float source", QV_STS_CONVERTER_COLOR_MAP, &floatSide},
        {"not the pair", QV_STS_CONVERTER_COLOR_SPACES, &pair},
        {"unrelated spaces", QV_STS_CONVERTER_SPACE_MISMATCH, &mismatch},
    };
    // Every failing case shares one destination, so a single stray write would break every check
    // that follows it.
    for (const Case& c : cases) {
        EXPECT_EQ(thrownCode([&] { c.converter->convert(); }), c.code) << c.name;
        EXPECT_EQ(destination, untouched) << c.name;
    }
    // Corrected, the same converter converts.
    sizes.setSource(source.data(), 4, 1, 8, GREY16);
    EXPECT_EQ(thrownCode([&] { sizes.convert(); }), 0);
}

TEST(WideConversionTest, OnlyWhatBothViewsHoldIsReadOrWritten)
{
    struct Case {
        const char* name;
        int32_t sourceWidth, sourceHeight, sourcePitch, destinationWidth, destinationHeight, destinationPitch;
        int32_t rows, pixels;
    };
    // Rows and pixels converted are the minimum of both views. A pitch of 0 or a negative width or
    // height converts nothing.
    const Case cases[] = {
        {"equal", 4, 3, 8, 4, 3, 48, 3, 4},
        {"fewer source rows", 4, 2, 8, 4, 3, 48, 2, 4},
        {"shorter source rows", 3, 3, 8, 4, 3, 48, 3, 3},
        {"negative width", -4, 3, 8, 4, 3, 48, 0, 0},
        {"negative height", 4, 3, 8, 4, -3, 48, 0, 0},
        {"pitch 0", 4, 3, 0, 4, 3, 48, 0, 0},
    };
    std::vector<uint16_t> grey(12);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint16_t(1000 * (i + 1));
    // The float destination is described with 16 bits per sample, and each converted sample equals
    // the 16-bit grey value as a float.
    const PixelProperties rgbF = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 36 floats for three rows of four RGB pixels. Index 36 is the first guard sample.
        std::vector<float> rgb(4 * 3 * 3 + 2, -1.0f);  // a guard sample after the view
        GrayToRgbConverterU16F32 converter;
        converter.setSource(grey.data(), c.sourceWidth, c.sourceHeight, c.sourcePitch, GREY16);
        converter.setDestination(rgb.data(), c.destinationWidth, c.destinationHeight, c.destinationPitch, rgbF);
        converter.convert();
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                const bool converted = y < c.rows && x < c.pixels;
                // With a 48-byte pitch, which is 12 floats, this reads the blue sample of pixel
                // (x, y).
                EXPECT_EQ(rgb[size_t(y * 12 + x * 3 + 2)], converted ? float(grey[size_t(y * 4 + x)]) : -1.0f)
                    << x << "," << y;
            }
        EXPECT_EQ(rgb[36], -1.0f);
    }
}

// The description of host memory holding samples of a colour space and sample type.
PixelProperties describe(const QuorvelTest::HostPixelMemory& memory, int32_t colorSpace, int32_t sampleType)
{
    // Takes interleave, samples per pixel and band offsets from the memory. Bits per sample are 8
    // for U8 and 16 for every other type, so float sides are also described as 16-bit.
    PixelProperties p(memory.interleave, colorSpace, sampleType);
    p.setSamplesPerPixel(memory.samplesPerPixel);
    p.setBandOffsets(memory.bandOffsets);
    p.setBitsPerSample(sampleType == SAMPLE_TYPE_U8 ? 8 : 16);
    return p;
}

// Memory of any alignment is read and written alike: 16-bit and float samples from odd
// addresses and in rows an odd number of bytes apart, on either side and in every layout,
// convert to exactly the bytes that aligned memory gets, and nothing else in either memory
// changes.
TEST(WideConversionTest, MemoryOfAnyAlignmentConvertsAlike)
{
    using QuorvelTest::HostLayout;
    using QuorvelTest::HostPixelMemory;
    const uint16_t greyPalette[] = {0, 9000, 18000, 27000, 36000, 45000, 54000, 63000};
    const uint16_t rgbPalette[] = {0, 0, 0, 1000, 1000, 1000, 30000, 30000, 30000, 60000, 60000, 60000};
    struct Side {
        int32_t colorSpace, sampleType, samples;  // samples per pixel in memory
    };
    struct Case {
        const char* name;
        std::function<ColorConverter*()> make;
        Side source, destination;
        ColorMap sourceMap, destinationMap;
    };
    const Case cases[] = {
        {"grey 16 to rgb float", [] { return new GrayToRgbConverterU16F32; }, {COLOR_SPACE_GRAY, SAMPLE_TYPE_U16, 1},
         {COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 3}, {}, {}},
        {"rgb float to cmyk 16", [] { return new RgbToCmykConverterF32U16; }, {COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 3},
         {COLOR_SPACE_CMYK, SAMPLE_TYPE_U16, 4}, {}, {}},
        {"yiqk float to rgb float", [] { return new YiqkToRgbConverterF32F32; },
         {COLOR_SPACE_YIQK, SAMPLE_TYPE_F32, 4}, {COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 3}, {}, {}},
        {"cmyk 16 to rgb 8", [] { return new CmykToRgbConverterU16U8; }, {COLOR_SPACE_CMYK, SAMPLE_TYPE_U16, 4},
         {COLOR_SPACE_RGB, SAMPLE_TYPE_U8, 3}, {}, {}},
        {"rgb 16 to grey 16", [] { return new RgbToGrayConverterU16U16; }, {COLOR_SPACE_RGB, SAMPLE_TYPE_U16, 3},
         {COLOR_SPACE_GRAY, SAMPLE_TYPE_U16, 1}, {}, {}},
        {"rgb 8 to rgb 16", [] { return new SameSpaceConverterU8U16; }, {COLOR_SPACE_RGB, SAMPLE_TYPE_U8, 3},
         {COLOR_SPACE_RGB, SAMPLE_TYPE_U16, 3}, {}, {}},
        {"rgb float to rgb float", [] { return new SameSpaceConverterF32F32; }, {COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 3},
         {COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 3}, {}, {}},
        {"grey 16 indices to rgb float", [] { return new GrayToRgbConverterU16F32; },
         {COLOR_SPACE_GRAY, SAMPLE_TYPE_U16, 1}, {COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 3},
         ColorMap(COLOR_SPACE_GRAY, 8, SAMPLE_TYPE_U16, greyPalette), {}},
        {"grey 8 to rgb 16 indices", [] { return new GrayToRgbConverterU8U16; }, {COLOR_SPACE_GRAY, SAMPLE_TYPE_U8, 1},
         {COLOR_SPACE_RGB, SAMPLE_TYPE_U16, 1}, {}, ColorMap(COLOR_SPACE_RGB, 4, SAMPLE_TYPE_U16, rgbPalette)},
    };
    // Each entry passes the source's and destination's shift and extra to HostPixelMemory; the
    // last entry changes all four at once.
    const struct {
        int32_t sourceShift, sourceExtra, destinationShift, destinationExtra;
    } misalignments[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 3}, {3, 5, 1, 7}};
    constexpr int32_t W = 5, H = 3;
    const HostLayout layouts[] = {HostLayout::Pixel, HostLayout::PixelReversedWithSpare, HostLayout::Line,
                                  HostLayout::Band};
    // Every case runs over all 16 pairs of source and destination layouts.
    for (const Case& c : cases) {
        for (HostLayout from : layouts)
            for (HostLayout to : layouts) {
                // A colour-mapped side holds one index per pixel.
                if ((!c.sourceMap.isEmpty() && from == HostLayout::PixelReversedWithSpare) ||
                    (!c.destinationMap.isEmpty() && to == HostLayout::PixelReversedWithSpare))
                    continue;
                // The same pixels and conversion into memory of the given misalignment.
                const auto convert = [&](int32_t sourceShift, int32_t sourceExtra, int32_t destinationShift,
                                         int32_t destinationExtra) {
                    HostPixelMemory source(W, H, c.source.samples, bytesPerSampleType(c.source.sampleType), from,
                                           sourceShift, sourceExtra);
                    HostPixelMemory destination(W, H, c.destination.samples,
                                                bytesPerSampleType(c.destination.sampleType), to, destinationShift,
                                                destinationExtra);
                    for (int32_t y = 0; y < H; ++y)
                        for (int32_t x = 0; x < W; ++x)
                            for (int32_t i = 0; i < c.source.samples; ++i) {
                                // Deterministic sample values. For example, x = 1, y = 0, i = 0
                                // gives v = 37, which becomes index 5 on a mapped side, 9731 for
                                // 16 bits, 37.25 for float and 37 for 8 bits. Mapped sources use v
                                // % 8 to stay within the eight-entry grey palette.
                                const int32_t v = x * 37 + y * 101 + i * 59;
                                source.setSample(x, y, i,
                                                 !c.sourceMap.isEmpty() ? v % 8
                                                 : c.source.sampleType == SAMPLE_TYPE_U16 ? v * 263 % 65536
                                                 : c.source.sampleType == SAMPLE_TYPE_F32 ? v % 256 + 0.25
                                                                                           : v % 256);
                            }
                    // Kept to check that converting leaves the source memory unchanged.
                    const std::vector<uint8_t> sourceBefore = source.memory;
                    // make returns a converter created with new; the unique_ptr owns and deletes
                    // it.
                    std::unique_ptr<ColorConverter> converter(c.make());
                    if (!c.sourceMap.isEmpty())
                        converter->setSourceColorMap(c.sourceMap);
                    if (!c.destinationMap.isEmpty())
                        converter->setDestinationColorMap(c.destinationMap);
                    converter->setSource(source.pixels(), W, H, source.rowStride,
                                         describe(source, c.source.colorSpace, c.source.sampleType));
                    converter->setDestination(destination.pixels(), W, H, destination.rowStride,
                                              describe(destination, c.destination.colorSpace,
                                                       c.destination.sampleType));
                    converter->convert();
                    EXPECT_EQ(source.memory, sourceBefore);
                    destination.expectOnlySamplesWritten(W, H);
                    // Only the sample bytes are returned, so each misaligned run is compared with
                    // the aligned run by content, not by address.
                    return destination.sampleBytes(W, H);
                };
                // The reference result: no shift and no extra bytes on either side.
                const std::vector<uint8_t> aligned = convert(0, 0, 0, 0);
                for (const auto& odd : misalignments) {
                    SCOPED_TRACE(testing::Message() << c.name << " from layout " << int(from) << " to layout "
                                                    << int(to) << " misaligned " << odd.sourceShift << ","
                                                    << odd.sourceExtra << "," << odd.destinationShift << ","
                                                    << odd.destinationExtra);
                    EXPECT_EQ(convert(odd.sourceShift, odd.sourceExtra, odd.destinationShift, odd.destinationExtra),
                              aligned);
                }
            }
    }
}

TEST(WideConversionTest, SameSpaceCopiesOnlyWhenNothingWouldChange)
{
    // Identical 16-bit descriptions, rows inside a larger equal pitch: the pixels arrive
    // unchanged (even above the range 12 bits would give), the bytes between rows do not.
    PixelProperties grey12 = GREY16;
    grey12.setBitsPerSample(12);
    const std::vector<uint16_t> source{5000, 6000, 77, 7000, 8000, 88};
    std::vector<uint16_t> destination(6, 1);
    SameSpaceConverterU16U16 copy;
    // Two pixels of 2 bytes in a 6-byte pitch leave 2 bytes between rows. The 77 and 88 there are
    // not copied, and the destination's 1s stay.
    copy.setSource(source.data(), 2, 2, 6, grey12);
    copy.setDestination(destination.data(), 2, 2, 6, grey12);
    copy.convert();
    // 5000 through 8000 exceed the 12-bit maximum of 4095, yet they arrive unchanged, which shows
    // a copy rather than a scaling.
    EXPECT_EQ(destination, (std::vector<uint16_t>{5000, 6000, 1, 7000, 8000, 1}));

    // A source window on float samples: the ranges differ, so the kernel converts.
    const PixelProperties greyF = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 8);
    SameSpaceConverterF32F32 windowed;
    windowed.setSourceWindowWidth(100.0f);
    windowed.setSourceWindowCenter(50.0f);
    // 500 lies above the window 0..99 and comes out as 256, not 500, so the kernel scaled instead
    // of copying.
    EXPECT_EQ(convertPixel<float>(windowed, greyF, greyF, std::vector<float>{500.0f}), (std::vector<float>{256.0f}));

    // 8-bit into 16-bit never copies, even with windows that make both ranges alike.
    SameSpaceConverterU8U16 widening;
    widening.setSourceWindowWidth(100.0f);
    widening.setDestinationWindowWidth(100.0f);
    // Source width 100 gives 78..177, and destination width 100 about 32768 gives 32718..32817.
    // Both ranges have length 100, and 177 maps to 32817 through the kernel.
    EXPECT_EQ(convertPixel<uint16_t>(widening, GREY16, GREY8, std::vector<uint8_t>{177}),
              (std::vector<uint16_t>{32817}));
}

// Large 16-bit conversions map their samples through a table, small ones by the rule; both
// must give every one of the 65536 samples the same value, under windows too.
template <typename D>
void expectTableMatchesRule(float width, float center, int32_t sourceBits, int32_t destinationBits)
{
    SCOPED_TRACE(testing::Message() << width << " " << center << " " << sourceBits << " " << destinationBits);
    PixelProperties source = GREY16;
    source.setBitsPerSample(sourceBits);
    const PixelProperties destination = pixelFormat(COLOR_SPACE_GRAY, SampleTraits<D>::sampleType, destinationBits);
    // Every 16-bit value once, laid out as 256 × 256 pixels with a 512-byte source pitch.
    std::vector<uint16_t> all(65536);
    for (size_t v = 0; v < all.size(); ++v)
        all[v] = uint16_t(v);
    SameSpaceConverter<uint16_t, D> converter;
    converter.setSourceWindowWidth(width);
    converter.setSourceWindowCenter(center);
    std::vector<D> byTable(all.size());
    converter.setSource(all.data(), 256, 256, 512, source);
    converter.setDestination(byTable.data(), 256, 256, 256 * int32_t(sizeof(D)), destination);
    // The whole image is converted at once and fills byTable.
    converter.convert();
    // One grey component, so byTable[v] is the result for input value v.
    ASSERT_TRUE(converter.kernel().components() == 1);
    for (size_t v = 0; v < all.size(); v += 1) {
        // Each value is then converted alone, through the single-pixel path, and must equal its
        // entry in byTable.
        const std::vector<D> one = convertPixel<D>(converter, destination, source, std::vector<uint16_t>{all[v]});
        ASSERT_EQ(byTable[v], one[0]) << v;
    }
}

TEST(WideConversionTest, SixteenBitTablesMatchTheScalingRule)
{
    // Covers narrowing to 8 bits with and without a window, widening from 12 bits, a 16-bit window
    // of width 40000 about 20000, and a 10-bit destination.
    expectTableMatchesRule<uint8_t>(FLT_MAX, 0, 16, 8);
    expectTableMatchesRule<uint8_t>(1000, 3000, 12, 8);
    expectTableMatchesRule<uint16_t>(FLT_MAX, 0, 12, 16);
    expectTableMatchesRule<uint16_t>(40000, 20000, 16, 16);
    expectTableMatchesRule<uint16_t>(FLT_MAX, 0, 16, 10);
}

} // namespace
} // namespace Quorvel
