/*
 * Checks the sample-range helpers: how an integer or float window becomes a range, ranges built
 * from bits per sample, the clamping routines, and which width and centre values mean that no
 * window is set.
 */
#include "convert/SampleRange.h"

#include <cmath>
#include <gtest/gtest.h>

namespace Quorvel {
namespace {

TEST(SampleRangeTest, IntegerWindowsCoverWidthValuesAndStayInTheTypeRange)
{
    struct Case {
        double width, center;
        int32_t minimum, maximum;
    };
    // The expected ends agree with centre ± (width − 1) / 2, held in 0..255: 127.5 ± 49.5 gives 78
    // and 177, and 20 + 49.5 = 69.5 gives 69.
    const Case cases[] = {
        {100, 127.5, 78, 177},     // width 100 on the midpoint of 0..255
        {100, 20, 0, 69},          // the lower end clamps
        {256, 50, 0, 177},         // 50 - 127.5 is negative; 177.5 truncates
        {0, 100, 100, 100},        // width below one gives a single value
        {NAN, 100, 100, 100},      // a width that is not a number counts as 0
        {10, 400, 255, 255},       // centre above the type: both ends clamp to its maximum
        {INFINITY, 10, 0, 255},
        {1e9, -5e8, 0, 0},         // both ends below zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.center);
        SampleRangeU8 range;
        setRangeFromWindowU8(range, float(c.width), float(c.center));
        EXPECT_EQ(range.minimum, c.minimum);
        EXPECT_EQ(range.maximum, c.maximum);
    }
    SampleRangeU16 wide;
    // By the same rule, 32767.5 ± 499.5 gives 32268 and 33267.
    setRangeFromWindowU16(wide, 1000, 32767.5f);
    EXPECT_EQ(wide.minimum, 32268);
    EXPECT_EQ(wide.maximum, 33267);
    setRangeFromWindowU16(wide, 20, 70000);
    EXPECT_EQ(wide.minimum, 65535);
    EXPECT_EQ(wide.maximum, 65535);
}

TEST(SampleRangeTest, FloatWindowsHaveTheirLengthWithinTheFloatRange)
{
    SampleRangeF32 range;
    // Float windows use half of the full width, so 20 ± 50 gives -30..70; a negative width gives a
    // single value.
    setRangeFromWindowF32(range, 100, 20);
    EXPECT_EQ(range.minimum, -30.0f);
    EXPECT_EQ(range.maximum, 70.0f);
    setRangeFromWindowF32(range, -4, 3);
    EXPECT_EQ(range.minimum, 3.0f);
    EXPECT_EQ(range.maximum, 3.0f);
    setRangeFromWindowF32(range, INFINITY, 0);
    EXPECT_EQ(range.minimum, -FLT_MAX);
    EXPECT_EQ(range.maximum, FLT_MAX);
    setRangeFromWindowF32(range, 1, INFINITY);
    // An infinite centre puts both ends at FLT_MAX rather than at infinity.
    EXPECT_EQ(range.minimum, FLT_MAX);
    EXPECT_EQ(range.maximum, FLT_MAX);
}

TEST(SampleRangeTest, RangesFromBitsPerSample)
{
    EXPECT_EQ(rangeFromBits<uint8_t>(8).maximum, 255);
    // Bits beyond the size of the element are capped at its maximum.
    EXPECT_EQ(rangeFromBits<uint8_t>(16).maximum, 255);   // more bits than the element holds
    EXPECT_EQ(rangeFromBits<uint8_t>(6).maximum, 63);
    EXPECT_EQ(rangeFromBits<uint8_t>(0).maximum, 0);
    EXPECT_EQ(rangeFromBits<uint8_t>(-3).maximum, 0);
    EXPECT_EQ(rangeFromBits<uint16_t>(12).maximum, 4095);
    EXPECT_EQ(rangeFromBits<uint16_t>(64).maximum, 65535);
    EXPECT_EQ(rangeFromBits<uint16_t>(1000).maximum, 65535);
    // Float maxima are 2 to the power of the bits, 256 for 8, and 0 bits give 1.0.
    EXPECT_EQ(rangeFromBits<float>(8).maximum, 256.0f);
    EXPECT_EQ(rangeFromBits<float>(0).maximum, 1.0f);
    EXPECT_TRUE(std::isfinite(rangeFromBits<float>(500).maximum));
    EXPECT_GT(rangeFromBits<float>(-500).maximum, 0.0f);
    EXPECT_EQ(rangeFromBits<float>(8).minimum, 0.0f);
}

TEST(SampleRangeTest, ClampRoutines)
{
    // Aggregate order is maximum first and minimum second, so this range is 10..200.
    const SampleRangeU8 u8{200, 10};
    EXPECT_EQ(clampU8(u8, 3), 10);
    EXPECT_EQ(clampU8(u8, 250), 200);
    EXPECT_EQ(clampU8(u8, 77), 77);
    EXPECT_EQ(clampF32ToU8(u8, 99.9f), 99);
    // NaN goes to the maximum here, but clampF32 below sends it to the minimum.
    EXPECT_EQ(clampF32ToU8(u8, NAN), 200);
    EXPECT_EQ(clampF32ToU8(u8, -1.0f), 10);
    const SampleRangeU16 u16{65535, 0};
    EXPECT_EQ(clampIntToU16(u16, -5), 0);
    EXPECT_EQ(clampIntToU16(u16, 70000), 65535);
    EXPECT_EQ(clampU16(SampleRangeU16{1000, 10}, 5), 10);
    const SampleRangeF32 f32{1.0f, 0.0f};
    EXPECT_EQ(clampF32(f32, NAN), 0.0f);
    EXPECT_EQ(clampF32(f32, 2.0f), 1.0f);
    EXPECT_EQ(clampF32(f32, 0.25f), 0.25f);
}

TEST(SampleRangeTest, WindowValuesThatMeanUnset)
{
    // FLT_MAX is the width shown as unset, while infinity and NaN count as set; centres of 0, -0
    // and NaN are unset, and even a tiny nonzero centre is set.
    EXPECT_FALSE(isWindowWidthSet(FLT_MAX));
    EXPECT_TRUE(isWindowWidthSet(INFINITY));
    EXPECT_TRUE(isWindowWidthSet(NAN));
    EXPECT_FALSE(isWindowCenterSet(0.0f));
    EXPECT_FALSE(isWindowCenterSet(-0.0f));
    EXPECT_FALSE(isWindowCenterSet(NAN));
    EXPECT_TRUE(isWindowCenterSet(1e-30f));
}

} // namespace
} // namespace Quorvel
