/*
 * Checks the colour conversion kernels against worked pixel values. Each test builds a converter
 * or kernel, pushes one pixel or a row through the shared convertPixel helper or the kernel's own
 * calls, and compares the samples produced. The cases cover 8-bit, 16-bit and float samples, band
 * offsets, colour-space checks, and row routines measured against the per-pixel step. A kernel
 * used without a converter needs setup, taking the destination description before the source one,
 * before it converts anything.
 */
#include "convert/ColorKernels.h"

#include <gtest/gtest.h>
#include <vector>

#include "convert/ColorConverters.h"
#include "tests/convert/ConverterTestSupport.h"

namespace Quorvel {
namespace {

// One table row holds a label for SCOPED_TRACE, a factory for the converter, the source and
// destination colour spaces, and the input and expected output in canonical band order.
struct EightBitCase {
    const char* name;
    ColorConverter* (*make)();
    int32_t from;
    int32_t to;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
};

// Gives every converter class a plain function with one signature, so one table can hold different
// types; the caller owns the returned object.
template <typename C>
ColorConverter* make()
{
    return new C;
}

TEST(ColorKernelsTest, EightBitWorkedExamples)
{
    // The CMYK-to-RGB and YIQK-to-RGB cases expect 253 for bare paper and 17 for full black, not
    // 255 and 0, while the RGBK cases reach the full 255 and 0.
    const EightBitCase cases[] = {
        {"white to grey", make<RgbToGrayConverterU8U8>, COLOR_SPACE_RGB, COLOR_SPACE_GRAY, {255, 255, 255}, {255}},
        {"mid grey", make<RgbToGrayConverterU8U8>, COLOR_SPACE_RGB, COLOR_SPACE_GRAY, {100, 100, 100}, {100}},
        {"blue to grey", make<RgbToGrayConverterU8U8>, COLOR_SPACE_RGB, COLOR_SPACE_GRAY, {0, 0, 10}, {1}},
        {"red to cmyk", make<RgbToCmykConverterU8U8>, COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {255, 0, 0}, {0, 255, 255, 0}},
        {"black to cmyk", make<RgbToCmykConverterU8U8>, COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {0, 0, 0}, {0, 0, 0, 255}},
        {"paper to rgbk", make<CmykToRgbkConverterU8U8>, COLOR_SPACE_CMYK, COLOR_SPACE_RGBK, {0, 0, 0, 0},
         {255, 255, 255, 0}},
        {"full ink to rgbk", make<CmykToRgbkConverterU8U8>, COLOR_SPACE_CMYK, COLOR_SPACE_RGBK, {255, 255, 255, 255},
         {0, 0, 0, 255}},
        // I = -76.5 truncates to -76 and wraps to 180; Q = -26.775 to -26 and 230.
        {"cyan to yiqk", make<CmykToYiqkConverterU8U8>, COLOR_SPACE_CMYK, COLOR_SPACE_YIQK, {255, 0, 0, 0},
         {216, 180, 230, 0}},
        {"grey yiq to rgb", make<YiqToRgbConverterU8U8>, COLOR_SPACE_YIQ, COLOR_SPACE_RGB, {128, 0, 0},
         {128, 128, 128}},
        // I = 0.6 x 10 - 0.28 x 20 - 0.32 x 30 = -9.2 wraps to 247.
        {"rgb to yiq", make<RgbToYiqConverterU8U8>, COLOR_SPACE_RGB, COLOR_SPACE_YIQ, {10, 20, 30}, {18, 247, 1}},
        {"white yiqk to cmyk", make<YiqkToCmykConverterU8U8>, COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, {255, 0, 0, 0},
         {0, 0, 0, 0}},
        {"black yiqk to cmyk", make<YiqkToCmykConverterU8U8>, COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, {0, 0, 0, 255},
         {255, 255, 255, 255}},
        // Black of twice the scale clamps to the maximum rather than wrapping.
        {"black without k", make<YiqkToCmykConverterU8U8>, COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, {0, 0, 0, 0},
         {0, 0, 0, 255}},
        {"grey to rgb", make<GrayToRgbConverterU8U8>, COLOR_SPACE_GRAY, COLOR_SPACE_RGB, {200}, {200, 200, 200}},
        {"paper to rgb", make<CmykToRgbConverterU8U8>, COLOR_SPACE_CMYK, COLOR_SPACE_RGB, {0, 0, 0, 0},
         {253, 253, 253}},
        {"black ink to rgb", make<CmykToRgbConverterU8U8>, COLOR_SPACE_CMYK, COLOR_SPACE_RGB, {0, 0, 0, 255},
         {17, 17, 17}},
        {"yiqk white to rgb", make<YiqkToRgbConverterU8U8>, COLOR_SPACE_YIQK, COLOR_SPACE_RGB, {255, 0, 0, 0},
         {253, 253, 253}},
        {"yiqk black to rgb", make<YiqkToRgbConverterU8U8>, COLOR_SPACE_YIQK, COLOR_SPACE_RGB, {0, 0, 0, 255},
         {17, 17, 17}},
    };
    for (const EightBitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The unique_ptr frees what make allocated after each case, including when an expectation
        // fails.
        std::unique_ptr<ColorConverter> converter(c.make());
        const auto out = convertPixel<uint8_t>(*converter, pixelFormat(c.to, SAMPLE_TYPE_U8),
                                               pixelFormat(c.from, SAMPLE_TYPE_U8), c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(ColorKernelsTest, FloatAndSixteenBitSourcesIntoEightBits)
{
    GrayToRgbConverterF32U8 grey;
    // An 8-bit float source has maximum 256 and scale 1, so the half offset rounds 99.7 up to 100.
    EXPECT_EQ(convertPixel<uint8_t>(grey, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8),
                                    pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 8), std::vector<float>{99.7f}),
              (std::vector<uint8_t>{100, 100, 100}));

    // Float CMYK goes through the table after truncation; values beyond 0..255 are held there.
    CmykToRgbConverterF32U8 table;
    // Each band is truncated and held in 0..255: -7, 0.9 and NaN become 0 and 1e30 becomes 255,
    // which gives the pixel {0, 0, 0, 255}, whose 8-bit case also expects 17.
    const auto rgb = convertPixel<uint8_t>(table, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8),
                                           pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_F32, 8),
                                           std::vector<float>{-7.0f, 0.9f, NAN, 1e30f});
    EXPECT_EQ(rgb, (std::vector<uint8_t>{17, 17, 17}));

    // 16-bit CMYK into 8 bits by arithmetic with the destination maximum as full ink.
    CmykToRgbConverterU16U8 arithmetic;
    EXPECT_EQ(convertPixel<uint8_t>(arithmetic, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8),
                                    pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_U16), std::vector<uint16_t>{0, 0, 0, 0}),
              (std::vector<uint8_t>{255, 255, 255}));
    // Source K of 255 equals the 8-bit destination maximum, so it counts as full ink; 63 is a
    // quarter of 255 truncated, as 16383 is of 65535 in the 16-bit cases below.
    EXPECT_EQ(convertPixel<uint8_t>(arithmetic, pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8),
                                    pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_U16), std::vector<uint16_t>{0, 0, 0, 255}),
              (std::vector<uint8_t>{63, 63, 63}));
}

// The same kernels serve wider destinations; their intermediate values clamp instead of
// wrapping.
TEST(ColorKernelsTest, SixteenBitWorkedExamples)
{
    // Same shape as EightBitCase, but with 16-bit samples.
    struct Case {
        const char* name;
        ColorConverter* (*make)();
        int32_t from;
        int32_t to;
        std::vector<uint16_t> in;
        std::vector<uint16_t> out;
    };
    // Full black or full cyan leave 16383, a quarter of 65535, in the channels they cover; cyan
    // with black into RGBK leaves 32767, half, in green and blue.
    const Case cases[] = {
        {"paper", make<CmykToRgbConverterU16U16>, COLOR_SPACE_CMYK, COLOR_SPACE_RGB, {0, 0, 0, 0},
         {65535, 65535, 65535}},
        {"black ink", make<CmykToRgbConverterU16U16>, COLOR_SPACE_CMYK, COLOR_SPACE_RGB, {0, 0, 0, 65535},
         {16383, 16383, 16383}},
        {"cyan", make<CmykToRgbConverterU16U16>, COLOR_SPACE_CMYK, COLOR_SPACE_RGB, {65535, 0, 0, 0},
         {16383, 65535, 65535}},
        {"rgbk", make<CmykToRgbkConverterU16U16>, COLOR_SPACE_CMYK, COLOR_SPACE_RGBK, {65535, 0, 0, 65535},
         {0, 32767, 32767, 0}},
        {"red", make<RgbToCmykConverterU16U16>, COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {65535, 0, 0},
         {0, 65535, 65535, 0}},
        {"black", make<RgbToCmykConverterU16U16>, COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {0, 0, 0}, {0, 0, 0, 65535}},
        {"grey", make<RgbToGrayConverterU16U16>, COLOR_SPACE_RGB, COLOR_SPACE_GRAY, {100, 200, 50}, {155}},
        {"green to yiq", make<RgbToYiqConverterU16U16>, COLOR_SPACE_RGB, COLOR_SPACE_YIQ, {0, 255, 0}, {153, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ColorConverter> converter(c.make());
        EXPECT_EQ(convertPixel<uint16_t>(*converter, pixelFormat(c.to, SAMPLE_TYPE_U16),
                                         pixelFormat(c.from, SAMPLE_TYPE_U16), c.in),
                  c.out);
    }
}

TEST(ColorKernelsTest, FloatYiqkToCmykMovesTheCommonPartToBlack)
{
    YiqkToCmykKernelF32F32 kernel;
    // Both sides have 10 bits, so the float source maximum is 1024 and the scale is 1 because the
    // two ranges match.
    kernel.setup(pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_F32, 10), pixelFormat(COLOR_SPACE_YIQK, SAMPLE_TYPE_F32, 10));
    EXPECT_EQ(kernel.sourceRange.maximum, 1024.0f);
    EXPECT_FLOAT_EQ(kernel.scale, 1.0f);
    struct Case {
        float in[4];
        float out[4];
    };
    const Case cases[] = {
        {{255, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 0, 100}, {100, 100, 100, 410}},
    };
    for (const Case& c : cases) {
        float out[4];
        // The kernel is called directly on float arrays, with no converter and no band offsets.
        kernel.convertPixel(out, c.in);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], c.out[i]) << i;
    }
}

TEST(ColorKernelsTest, BandOffsetsPlaceEachComponent)
{
    // CMYK stored K, Y, M, C (cyan last) into RGBK stored K, B, G, R.
    PixelProperties source = pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_U8);
    // Offsets 3, 2, 1, 0 put band 0 in the last byte and band 3 in the first.
    const int32_t reversed[] = {3, 2, 1, 0};
    source.setBandOffsets(reversed);
    PixelProperties destination = pixelFormat(COLOR_SPACE_RGBK, SAMPLE_TYPE_U8);
    destination.setBandOffsets(reversed);
    CmykToRgbkConverterU8U8 converter;
    // Read through the offsets, the input is C 255 with M, Y and K 0; the expected bytes are K 0,
    // B 255, G 255 and, at offset 3, R 127.
    EXPECT_EQ(convertPixel<uint8_t>(converter, destination, source, std::vector<uint8_t>{0, 0, 0, 255}),
              (std::vector<uint8_t>{0, 255, 255, 127}));
}

TEST(ColorKernelsTest, PairKernelsCheckTheirColourSpaces)
{
    const PixelProperties rgb = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    const PixelProperties cmyk = pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_U8);
    const PixelProperties grey = pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8);
    CmykToRgbConverterU8U8 cmykToRgb;
    // An RGB source handed to the CMYK-to-RGB converter is refused with the colour-space code
    // rather than converted.
    EXPECT_EQ(thrownCode([&] { convertPixel<uint8_t>(cmykToRgb, rgb, rgb, std::vector<uint8_t>{1, 2, 3}); }),
              QV_STS_CONVERTER_COLOR_SPACES);
    // The grey kernels test no pair: a CMYK source gives grey from its first three bands...
    RgbToGrayConverterU8U8 toGrey;
    // Matches the three-band blue-to-grey case, so the fourth band, 99, is not read.
    EXPECT_EQ(convertPixel<uint8_t>(toGrey, grey, cmyk, std::vector<uint8_t>{0, 0, 10, 99}),
              std::vector<uint8_t>{1});
    // ...but a colour side without three components has no offsets to read.
    EXPECT_EQ(thrownCode([&] { convertPixel<uint8_t>(toGrey, grey, grey, std::vector<uint8_t>{9}); }),
              QV_STS_CONVERTER_COLOR_SPACES);
    GrayToRgbConverterU8U8 fromGrey;
    // A grey destination for the grey-to-RGB converter is refused in the same way, since it lacks
    // three components.
    EXPECT_EQ(thrownCode([&] { convertPixel<uint8_t>(fromGrey, grey, grey, std::vector<uint8_t>{9}); }),
              QV_STS_CONVERTER_COLOR_SPACES);
}

// Row routines with their own loops (tables, repeated colours) against the per-pixel step.
TEST(ColorKernelsTest, RowRoutinesMatchThePixelStep)
{
    std::vector<uint8_t> cmyk;
    for (int32_t i = 0; i < 2000; ++i) {
        // The uint8_t cast wraps v into 0..255; i / 3 keeps neighbours alike apart from i % 2, and
        // every seventh pixel has K 0, so repeated and changing colours both occur.
        const uint8_t v = uint8_t((i / 3) * 37 + i % 2);
        cmyk.insert(cmyk.end(), {v, uint8_t(v * 3), uint8_t(255 - v), uint8_t(i % 7 == 0 ? 0 : v / 2)});
    }
    CmykToRgbKernelU8U8 table;
    table.setup(pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8), pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_U8));
    std::vector<uint8_t> byRow(2000 * 3), byPixel(2000 * 3);
    // One call over all 2000 pixels with pixel strides 3 and 4 is compared with 2000 single-pixel
    // calls, so any divergence in the row loop shows as a mismatch.
    table.convertRow(byRow.data(), 3, cmyk.data(), 4, 2000);
    for (int32_t i = 0; i < 2000; ++i)
        table.convertPixel(&byPixel[size_t(i) * 3], &cmyk[size_t(i) * 4]);
    EXPECT_EQ(byRow, byPixel);

    GrayToRgbKernelU8U8 grey;
    // A 6-bit grey source into an 8-bit destination makes the scaling non-trivial; prepare is
    // called after setup and before any convertRow.
    grey.setup(pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8, 8), pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8, 6));
    grey.prepare();
    // All 256 byte values, including those above the 6-bit maximum 63, pass through a one-pixel
    // row, and R and B must equal scaleU8 of the sample.
    for (int32_t v = 0; v < 256; ++v) {
        uint8_t sample = uint8_t(v), rgb[3];
        grey.convertRow(rgb, 3, &sample, 1, 1);
        ASSERT_EQ(rgb[0], grey.scaleU8(sample)) << v;
        ASSERT_EQ(rgb[2], grey.scaleU8(sample)) << v;
    }
}

} // namespace
} // namespace Quorvel
