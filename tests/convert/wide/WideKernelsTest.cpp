// The kernels of the converters into 16-bit and float samples: set-up ranges and scales, the
// sample-scaling rule, the colour formulas' worked examples, and where they part from the
// converters into 8-bit samples.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "convert/ColorConverters.h"
#include "tests/convert/ConverterTestSupport.h"

namespace Quorvel {
namespace {

template <typename Converter>
void runOnce(Converter& converter, const PixelProperties& destination, const PixelProperties& source)
{
    using S = typename std::remove_cvref_t<decltype(converter.kernel())>::Source;
    using D = typename std::remove_cvref_t<decltype(converter.kernel())>::Destination;
    const std::vector<S> in(size_t(source.samplesPerPixel()), S(0));
    convertPixel<D>(converter, destination, source, in);
}

TEST(WideKernelsTest, SetupRangesAndScaleFromBitsPerSample)
{
    struct Expect {
        double sourceMaximum, destinationMaximum, scale, offset;
    };
    const auto check = [](const auto& converter, const Expect& e) {
        const auto& k = converter.kernel();
        EXPECT_EQ(double(k.sourceRange.minimum), 0.0);
        EXPECT_EQ(double(k.sourceRange.maximum), e.sourceMaximum);
        EXPECT_EQ(double(k.destinationRange.minimum), 0.0);
        EXPECT_EQ(double(k.destinationRange.maximum), e.destinationMaximum);
        EXPECT_FLOAT_EQ(k.scale, float(e.scale));
        EXPECT_EQ(double(k.offset), e.offset);
    };
    {
        SCOPED_TRACE("8-bit to 16-bit: scale 256");
        GrayToRgbConverterU8U16 c;
        runOnce(c, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16), pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8));
        check(c, {255, 65535, 256, 0});
    }
    {
        SCOPED_TRACE("16-bit source of 12 bits");
        GrayToRgbConverterU16U16 c;
        runOnce(c, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16), pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16, 12));
        check(c, {4095, 65535, 16, 0});
    }
    {
        SCOPED_TRACE("float source of 16 bits into 16-bit samples");
        GrayToRgbConverterF32U16 c;
        runOnce(c, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16), pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 16));
        check(c, {65536, 65535, 1, 0.5});
    }
    {
        SCOPED_TRACE("8-bit side that declares 16 bits, integer bits 0, float bits 0");
        GrayToRgbConverterU8F32 c;
        runOnce(c, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 0), pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8, 16));
        check(c, {255, 1, 1.0 / 256, 0});
        GrayToRgbConverterU16F32 zero;
        runOnce(zero, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 8), pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16, 0));
        check(zero, {0, 256, 256, 0});
    }
    {
        SCOPED_TRACE("float to float; bits beyond what a float holds are limited");
        GrayToRgbConverterF32F32 c;
        runOnce(c, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 8), pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 8));
        check(c, {256, 256, 1, 0});
        runOnce(c, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 1000),
                pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, -1000));
        EXPECT_TRUE(std::isfinite(c.kernel().destinationRange.maximum));
        EXPECT_TRUE(std::isfinite(c.kernel().scale));
    }
    {
        SCOPED_TRACE("a 4-byte integer description passes a float kernel's size test");
        GrayToRgbConverterF32U16 c;
        PixelProperties int32Grey = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_I32);
        int32Grey.setBitsPerSample(16);
        EXPECT_EQ(thrownCode([&] { runOnce(c, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16), int32Grey); }), 0);
    }
}

// One grey sample through a grey-to-RGB converter: the scaling rule alone, in R, G and B.
template <typename D, typename Converter, typename S>
std::vector<D> mapped(Converter& converter, const PixelProperties& destination, const PixelProperties& source,
                      const std::vector<S>& samples)
{
    std::vector<D> out;
    for (S s : samples) {
        const std::vector<D> rgb = convertPixel<D>(converter, destination, source, std::vector<S>{s});
        EXPECT_TRUE(rgb[0] == rgb[1] && rgb[1] == rgb[2]);
        out.push_back(rgb[0]);
    }
    return out;
}

TEST(WideKernelsTest, SampleScalingRule)
{
    const PixelProperties rgb16 = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16);
    GrayToRgbConverterU8U16 u8u16;
    EXPECT_EQ(mapped<uint16_t>(u8u16, rgb16, pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8), std::vector<uint8_t>{0, 1, 255}),
              (std::vector<uint16_t>{0, 256, 65280}));

    // Float into 16-bit: 0.5 added before truncation; not a number scales as the minimum.
    GrayToRgbConverterF32U16 f32u16;
    EXPECT_EQ(mapped<uint16_t>(f32u16, rgb16, pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 8),
                               std::vector<float>{1.0f, 0.999f, 300.0f, -3.0f, NAN, INFINITY, -INFINITY}),
              (std::vector<uint16_t>{256, 256, 65535, 0, 0, 65535, 0}));
    EXPECT_EQ(mapped<uint16_t>(f32u16, rgb16, pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 16),
                               std::vector<float>{99.5f, 99.4f}),
              (std::vector<uint16_t>{100, 99}));

    GrayToRgbConverterF32F32 f32f32;
    EXPECT_EQ(mapped<float>(f32f32, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 0),
                            pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 8), std::vector<float>{128.0f, 512.0f, NAN}),
              (std::vector<float>{0.5f, 1.0f, 0.0f}));
    GrayToRgbConverterU8F32 u8f32;
    EXPECT_EQ(mapped<float>(u8f32, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 0),
                            pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8), std::vector<uint8_t>{128, 255}),
              (std::vector<float>{0.5f, 0.99609375f}));
}

// One pixel through a converter class with 16-bit samples on both sides, in canonical order.
template <typename Converter>
std::vector<uint16_t> wide16(int32_t from, int32_t to, const std::vector<uint16_t>& pixel)
{
    Converter converter;
    return convertPixel<uint16_t>(converter, pixelFormat(to, SAMPLE_TYPE_U16), pixelFormat(from, SAMPLE_TYPE_U16), pixel);
}

TEST(WideKernelsTest, ColourFormulasOnSixteenBitSamples)
{
    using V = std::vector<uint16_t>;
    struct Case {
        const char* name;
        V got, expected;
    };
    const int32_t C = COLOR_SPACE_CMYK, R = COLOR_SPACE_RGB, G = COLOR_SPACE_GRAY;
    const Case cases[] = {
        {"cmyk white", wide16<CmykToRgbConverterU16U16>(C, R, {0, 0, 0, 0}), {65535, 65535, 65535}},
        {"cmyk full black", wide16<CmykToRgbConverterU16U16>(C, R, {0, 0, 0, 65535}), {16383, 16383, 16383}},
        {"cmyk full cyan", wide16<CmykToRgbConverterU16U16>(C, R, {65535, 0, 0, 0}), {16383, 65535, 65535}},
        {"cmyk to rgbk", wide16<CmykToRgbkConverterU16U16>(C, COLOR_SPACE_RGBK, {65535, 0, 0, 65535}),
         {0, 32767, 32767, 0}},
        {"rgb red to cmyk", wide16<RgbToCmykConverterU16U16>(R, C, {65535, 0, 0}), {0, 65535, 65535, 0}},
        {"rgb black to cmyk", wide16<RgbToCmykConverterU16U16>(R, C, {0, 0, 0}), {0, 0, 0, 65535}},
        {"rgb to grey", wide16<RgbToGrayConverterU16U16>(R, G, {100, 200, 50}), {155}},
        {"rgb to yiq clamps negatives", wide16<RgbToYiqConverterU16U16>(R, COLOR_SPACE_YIQ, {0, 255, 0}), {153, 0, 0}},
        {"yiq grey to rgb", wide16<YiqToRgbConverterU16U16>(COLOR_SPACE_YIQ, R, {128, 0, 0}), {128, 128, 128}},
        // A fourth component of twice the smallest complement or more leaves no black.
        {"yiqk no black", wide16<YiqkToCmykConverterU16U16>(COLOR_SPACE_YIQK, C, {0, 0, 0, 600}), {510, 510, 510, 0}},
        {"yiqk all black", wide16<YiqkToCmykConverterU16U16>(COLOR_SPACE_YIQK, C, {0, 0, 0, 0}), {0, 0, 0, 510}},
        {"gray to rgb", wide16<GrayToRgbConverterU16U16>(G, R, {40000}), {40000, 40000, 40000}},
        // Single-precision factors leave the luminance just below 232; Q = -1.1 clamps to 0.
        {"cmyk to yiqk", wide16<CmykToYiqkConverterU16U16>(C, COLOR_SPACE_YIQK, {20, 40, 60, 10}), {231, 9, 0, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(WideKernelsTest, FloatYiqkToCmykKeepsBlackInSinglePrecision)
{
    // Source and destination ranges [0, 1024], scale 1, offset 0.
    const PixelProperties yiqk = pixelFormat(COLOR_SPACE_YIQK, SAMPLE_TYPE_F32, 10);
    const PixelProperties cmyk = pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_F32, 10);
    YiqkToCmykConverterF32F32 converter;
    EXPECT_EQ(convertPixel<float>(converter, cmyk, yiqk, std::vector<float>{255, 0, 0, 0}),
              (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(convertPixel<float>(converter, cmyk, yiqk, std::vector<float>{0, 0, 0, 100}),
              (std::vector<float>{100, 100, 100, 410}));
}

TEST(WideKernelsTest, BandOffsetsPlaceEveryComponent)
{
    // CMYK stored K, Y, M, C converts as the canonical order does; a BGR destination of the
    // YIQK composite gets its second stage's components at its own offsets.
    PixelProperties reversed = pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_U16);
    const int32_t backwards[] = {3, 2, 1, 0};
    reversed.setBandOffsets(backwards);
    const PixelProperties rgb16 = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16);
    CmykToRgbConverterU16U16 cmyk;
    EXPECT_EQ(convertPixel<uint16_t>(cmyk, rgb16, reversed, std::vector<uint16_t>{1000, 0, 30000, 65535}),
              convertPixel<uint16_t>(cmyk, rgb16, pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_U16),
                                     std::vector<uint16_t>{65535, 30000, 0, 1000}));

    PixelProperties bgr = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 8);
    const int32_t blueFirst[] = {2, 1, 0};
    bgr.setBandOffsets(blueFirst);
    YiqkToRgbConverterF32F32 composite;
    const PixelProperties yiqk = pixelFormat(COLOR_SPACE_YIQK, SAMPLE_TYPE_F32, 8);
    const std::vector<float> pixel{100, 20, -10, 0};
    const std::vector<float> canonical =
        convertPixel<float>(composite, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 8), yiqk, pixel);
    const std::vector<float> swapped = convertPixel<float>(composite, bgr, yiqk, pixel);
    EXPECT_EQ(swapped, (std::vector<float>{canonical[2], canonical[1], canonical[0]}));
    EXPECT_EQ(composite.kernel().secondStage().destinationProperties.bandOffset(0), 2);

    // A grey side kept after a sample of the host's own, in either family.
    PixelProperties greyLast = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16);
    greyLast.setSamplesPerPixel(2);
    const int32_t second[] = {1};
    greyLast.setBandOffsets(second);
    RgbToGrayConverterU16U16 toGrey;
    EXPECT_EQ(convertPixel<uint16_t>(toGrey, greyLast, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16),
                                     std::vector<uint16_t>{100, 200, 50}),
              (std::vector<uint16_t>{0, 155}));
    GrayToRgbConverterU16U8 fromGrey;
    EXPECT_EQ(convertPixel<uint8_t>(fromGrey, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8), greyLast,
                                    std::vector<uint16_t>{9, 512}),
              (std::vector<uint8_t>{2, 2, 2}));
}

TEST(WideKernelsTest, FittedResultsTakeNoOffset)
{
    // 255 - 0.75 x 207 = 99.75: a fitted value is truncated, a scaled one rounded.
    CmykToRgbConverterF32U16 converter;
    EXPECT_EQ(convertPixel<uint16_t>(converter, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16, 8),
                                     pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_F32, 8), std::vector<float>{207, 0, 0, 0}),
              (std::vector<uint16_t>{99, 255, 255}));
    EXPECT_EQ(convertPixel<uint16_t>(converter, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16, 8),
                                     pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_F32, 8),
                                     std::vector<float>{NAN, INFINITY, -INFINITY, 0}),
              (std::vector<uint16_t>{0, 0, 255}));
}

// The same 8-bit source pixel into 8-bit and into 16-bit samples.
template <template <typename, typename> class Converter>
std::pair<std::vector<uint8_t>, std::vector<uint16_t>> bothFamilies(int32_t from, int32_t to, std::vector<uint8_t> pixel)
{
    Converter<uint8_t, uint8_t> narrow;
    Converter<uint8_t, uint16_t> wide;
    const PixelProperties source = pixelFormat(from, SAMPLE_TYPE_U8);
    return {convertPixel<uint8_t>(narrow, pixelFormat(to, SAMPLE_TYPE_U8), source, pixel),
            convertPixel<uint16_t>(wide, pixelFormat(to, SAMPLE_TYPE_U16), source, pixel)};
}

TEST(WideKernelsTest, WhereTheTwoFamiliesDiffer)
{
    using P = std::pair<std::vector<uint8_t>, std::vector<uint16_t>>;
    struct Case {
        const char* name;
        P got, expected;
    };
    const int32_t C = COLOR_SPACE_CMYK, R = COLOR_SPACE_RGB;
    const Case cases[] = {
        // Where the families agree, the wide result is the 8-bit one times 256.
        {"same space", bothFamilies<SameSpaceConverter>(R, R, {1, 128, 255}), {{1, 128, 255}, {256, 32768, 65280}}},
        {"grey to rgb", bothFamilies<GrayToRgbConverter>(COLOR_SPACE_GRAY, R, {7}), {{7, 7, 7}, {1792, 1792, 1792}}},
        // Grey sums its terms in the other order: 0.1 x 215 + 0.6 x 72 + 0.3 x 1 falls just
        // short of 65.
        {"grey sum order", bothFamilies<RgbToGrayConverter>(R, COLOR_SPACE_GRAY, {1, 72, 215}), {{64}, {65 * 256}}},
        // Negative intermediates wrap in 8-bit samples (-71 gives 185) and clamp in wide ones.
        {"yiq wrap or clamp", bothFamilies<RgbToYiqConverter>(R, COLOR_SPACE_YIQ, {0, 255, 0}),
         {{153, 185, 121}, {153 * 256, 0, 0}}},
        // Complements of the destination maximum: 255 for 8-bit, 65535 for 16-bit samples.
        {"rgb to cmyk", bothFamilies<RgbToCmykConverter>(R, C, {255, 0, 0}), {{0, 255, 255, 0}, {0, 255, 255, 65280}}},
        // 8-bit CMYK into 8-bit RGB goes through the Lab table; into 16-bit by arithmetic that
        // takes the 8-bit inks as 16-bit ones, so full black comes out near white.
        {"cmyk black", bothFamilies<CmykToRgbConverter>(C, R, {0, 0, 0, 255}),
         {bothFamilies<CmykToRgbConverter>(C, R, {0, 0, 0, 255}).first, {65343, 65343, 65343}}},
        {"cmyk to rgbk", bothFamilies<CmykToRgbkConverter>(C, COLOR_SPACE_RGBK, {255, 0, 0, 255}),
         {{0, 127, 127, 0}, {65280, 65280, 65280, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.first, c.expected.first) << c.name;
        EXPECT_EQ(c.got.second, c.expected.second) << c.name;
    }
    // The 8-bit CMYK result is the table's, which is not the arithmetic one.
    EXPECT_LT(bothFamilies<CmykToRgbConverter>(C, R, {0, 0, 0, 255}).first[0], 64);
}

} // namespace
} // namespace Quorvel
