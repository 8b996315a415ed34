/*
 * Checks PixelKernel's set-up of ranges, scale and offset, and its scaling and mapping routines
 * for 8-bit, 16-bit and float samples. kernelFor calls setup with grey descriptions of the chosen
 * bits, and each test then reads the fields or the scaled results, including clamping, rounding,
 * wrapping and refused set-ups.
 */
#include "convert/PixelKernel.h"

#include <cmath>
#include <gtest/gtest.h>

namespace Quorvel {
namespace {

PixelProperties grey(int32_t sampleType, int32_t bits)
{
    PixelProperties p(INTERLEAVE_PIXEL, COLOR_SPACE_GRAY, sampleType);
    p.setBitsPerSample(bits);
    return p;
}

template <typename S, typename D>
PixelKernel<S, D> kernelFor(int32_t sourceBits, int32_t destinationBits)
{
    PixelKernel<S, D> kernel;
    // setup takes the destination before the source.
    kernel.setup(grey(SampleTraits<D>::sampleType, destinationBits), grey(SampleTraits<S>::sampleType, sourceBits));
    return kernel;
}

TEST(PixelKernelTest, TwelveBitSourceIntoEightBits)
{
    const auto kernel = kernelFor<uint16_t, uint8_t>(12, 8);
    EXPECT_EQ(kernel.sourceRange.maximum, 4095);
    // 0.0625 is 256 / 4096, the destination range over the source range; 4095 × 0.0625 = 255.94
    // truncates to 255, and 16 gives exactly 1.
    EXPECT_FLOAT_EQ(kernel.scale, 0.0625f);
    EXPECT_EQ(kernel.scaleU16(4095), 255);
    EXPECT_EQ(kernel.scaleU16(16), 1);
    EXPECT_EQ(kernel.scaleU16(65535), 255);  // clamped into the source range first
}

TEST(PixelKernelTest, FloatSourceRoundsWithTheHalfOffset)
{
    const auto kernel = kernelFor<float, uint8_t>(8, 8);
    EXPECT_EQ(kernel.sourceRange.maximum, 256.0f);
    EXPECT_FLOAT_EQ(kernel.scale, 1.0f);
    EXPECT_FLOAT_EQ(kernel.offset, 0.5f);
    struct Case {
        float in;
        uint8_t out;
    };
    // With the 0.5 offset, 254.6 becomes 255.1 and then 255, and 254.4 becomes 254.9 and then 254;
    // 300 clamps to 255, while -3 and NaN give 0.
    const Case cases[] = {{254.6f, 255}, {254.4f, 254}, {300.0f, 255}, {-3.0f, 0}, {99.7f, 100}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(kernel.scaleF32(c.in), c.out) << c.in;
}

TEST(PixelKernelTest, WideDestinations)
{
    const auto u8u16 = kernelFor<uint8_t, uint16_t>(8, 16);
    EXPECT_FLOAT_EQ(u8u16.scale, 256.0f);
    EXPECT_EQ(u8u16.scaleU8(0), 0);
    EXPECT_EQ(u8u16.scaleU8(1), 256);
    // 255 × 256 = 65280, so the largest 8-bit value does not reach 65535.
    EXPECT_EQ(u8u16.scaleU8(255), 65280);

    const auto f32u16 = kernelFor<float, uint16_t>(8, 16);
    EXPECT_FLOAT_EQ(f32u16.scale, 256.0f);
    EXPECT_EQ(f32u16.scaleF32(1.0f), 256);
    // 0.999 × 256 = 255.74 comes out as 256, so this float source is rounded, not truncated.
    EXPECT_EQ(f32u16.scaleF32(0.999f), 256);
    EXPECT_EQ(f32u16.scaleF32(300.0f), 65535);
    EXPECT_EQ(f32u16.scaleF32(-3.0f), 0);
    EXPECT_EQ(f32u16.scaleF32(NAN), 0);

    // Destination bits 0 give a float range of 0..1, so the scale is 1/256; 512 maps to 2 and is
    // held at 1, and there is no half offset.
    const auto f32f32 = kernelFor<float, float>(8, 0);
    EXPECT_FLOAT_EQ(f32f32.scale, 1.0f / 256);
    EXPECT_FLOAT_EQ(f32f32.scaleF32(128.0f), 0.5f);
    EXPECT_FLOAT_EQ(f32f32.scaleF32(512.0f), 1.0f);
    EXPECT_FLOAT_EQ(f32f32.offset, 0.0f);

    const auto u8f32 = kernelFor<uint8_t, float>(8, 0);
    EXPECT_FLOAT_EQ(u8f32.scaleU8(128), 0.5f);
    // 255 / 256 = 0.99609375.
    EXPECT_FLOAT_EQ(u8f32.scaleU8(255), 0.99609375f);
}

TEST(PixelKernelTest, SampleSizesMustMatchTheKernel)
{
    PixelKernel<uint8_t, uint8_t> kernel;
    const auto expectCode = [&](const PixelProperties& destination, const PixelProperties& source) {
        try {
            kernel.setup(destination, source);
            ADD_FAILURE() << "no exception";
        } catch (const QVUtilException& e) {
            EXPECT_EQ(e.code(), QV_STS_CONVERTER_SAMPLE_SIZE);
        }
    };
    expectCode(grey(SAMPLE_TYPE_U8, 8), grey(SAMPLE_TYPE_U16, 16));
    // A U16 source and an F32 destination are both refused by a u8-to-u8 kernel.
    expectCode(grey(SAMPLE_TYPE_F32, 8), grey(SAMPLE_TYPE_U8, 8));
    // A 4-byte integer description passes a float kernel's size test.
    PixelKernel<float, uint8_t> floatKernel;
    EXPECT_NO_THROW(floatKernel.setup(grey(SAMPLE_TYPE_U8, 8), grey(SAMPLE_TYPE_I32, 8)));
}

TEST(PixelKernelTest, RangeSettersRefuseAnInvertedRange)
{
    PixelKernel<uint16_t, uint8_t> kernel;
    // A range whose minimum equals its maximum is accepted; only a minimum above the maximum is
    // refused.
    EXPECT_NO_THROW(kernel.setSourceRange(5, 5));
    try {
        kernel.setSourceRange(6, 5);
        ADD_FAILURE() << "no exception";
    } catch (const QVUtilException& e) {
        EXPECT_EQ(e.code(), QV_STS_CONVERTER_RANGE);
    }
    EXPECT_THROW(kernel.setDestinationRange(200, 100), QVUtilException);
}

TEST(PixelKernelTest, FormulaValuesWrapIntoEightBitsButClampIntoWiderSamples)
{
    const auto narrow = kernelFor<uint8_t, uint8_t>(8, 8);
    EXPECT_EQ(narrow.mapValue(-76.5), 180);  // truncated to -76, wrapped
    // 300.7 truncates to 300, which wraps to 44 (300 − 256).
    EXPECT_EQ(narrow.mapValue(300.7), 44);
    const auto wide = kernelFor<uint8_t, uint16_t>(8, 16);
    EXPECT_EQ(wide.mapValue(-76.5), 0);
    // 65280 is 255 × 256, so the value is held at the 8-bit source maximum before it is scaled.
    EXPECT_EQ(wide.mapValue(300.7), 65280);
    // fitValue truncates and clamps instead of wrapping, and NaN gives 0.
    EXPECT_EQ(narrow.fitValue(99.9), 99);
    EXPECT_EQ(narrow.fitValue(-1.0), 0);
    EXPECT_EQ(narrow.fitValue(NAN), 0);
}

} // namespace
} // namespace Quorvel
