/*
 * Tests the decoder's colour step: which inverse code each transform code maps to, the two
 * reversible transforms on single pixels and on random data, the level shift derived from a
 * record's sample range, ColourStep::apply undoing the writer's forward transform and shift, and
 * the undoing of black separation on four-band data. The writer's forwardColourTransform,
 * subtractLevelShift and separateBlack produce the stored values that the decoder side must
 * restore.
 */
#include "format/wavelet/ColourStep.h"

#include "tests/common/OG3TestRecord.h"
#include "tools/writers/ForwardColour.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

using namespace Quorvel;

namespace {

// The array is taken by value, so the transform edits this copy through three row pointers of one
// value each, and the copy is returned.
std::array<int32_t, 3> run(int code, std::array<int32_t, 3> v)
{
    int32_t* rows[] = {&v[0], &v[1], &v[2]};
    applyColourTransform(code, rows, 1, 1);
    return v;
}

} // namespace

TEST(ColourStep, InverseCodes)
{
    // Codes 4 and 10 are each other's inverse, as are 7 and 13; 1, 19 and 20 map to themselves,
    // and 16 shares 13's inverse.
    const int table[][2] = {{1, 1},  {4, 10},  {7, 13},  {10, 4},  {13, 7}, {16, 7},
                            {19, 19}, {20, 20}, {18, 254}, {2, 254}, {0, 254}};
    for (const auto& row : table)
        EXPECT_EQ(inverseTransformCode(row[0]), row[1]) << row[0];
}

TEST(ColourStep, TransformsFollowTheirStepsAndUndoEachOther)
{
    // Worked by hand through the steps of transform A.
    EXPECT_EQ(run(10, {100, 50, 20}), (std::array<int32_t, 3>{62, 77, 1}));
    // Code 4 applied to code 10's output returns the original pixel, as the pairing above
    // requires.
    EXPECT_EQ(run(4, {62, 77, 1}), (std::array<int32_t, 3>{100, 50, 20}));
    EXPECT_EQ(run(10, {0, 0, 0}), (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(run(4, {0, 0, 0}), (std::array<int32_t, 3>{0, 0, 0}));
    // Codes 1 and 19 leave a pixel unchanged.
    EXPECT_EQ(run(1, {5, 6, 7}), (std::array<int32_t, 3>{5, 6, 7}));
    EXPECT_EQ(run(19, {5, 6, 7}), (std::array<int32_t, 3>{5, 6, 7}));
    // Which transform each code runs: A for 10, 13, 16 and 18, B for 4 and 7.
    for (int code : {13, 16, 18})
        EXPECT_EQ(run(code, {100, 50, 20}), run(10, {100, 50, 20}));
    // Code 7 must act exactly like code 4 on the same pixel.
    EXPECT_EQ(run(7, {62, 77, 1}), run(4, {62, 77, 1}));

    // A fixed seed keeps the random values the same on every run.
    std::mt19937 rng(12);
    const int32_t ranges[] = {255, 19911, 18876, 40000, 1 << 20, 1 << 24};
    for (int32_t range : ranges) {
        for (int i = 0; i < 3000; ++i) {
            // rng() % (2 * range + 1) lies in 0 to 2 * range, so subtracting range centres each
            // value in -range to range; even at 1 << 24 the modulus fits in 32 bits.
            const std::array<int32_t, 3> v = {int32_t(rng() % uint32_t(2 * range + 1)) - range,
                                              int32_t(rng() % uint32_t(2 * range + 1)) - range,
                                              int32_t(rng() % uint32_t(2 * range + 1)) - range};
            // Both orders must round-trip, so code 10 is also the exact inverse of code 4.
            ASSERT_EQ(run(4, run(10, v)), v) << range;
            ASSERT_EQ(run(10, run(4, v)), v) << range;
        }
    }
}

TEST(ColourStep, LevelShiftFromTheRecord)
{
    const struct {
        int32_t sampleMin, sampleMax, code, shift;
    } cases[] = {{0, 255, 19, 128},  {0, 65535, 19, 32768}, {0, 1, 20, 1}, {0, 0, 19, 1},
                 {-1, 255, 19, 0},   {0, 255, 4, 0},        {0, 256, 20, 256}, {0, 32767, 19, 16384}};
    for (const auto& c : cases) {
        OG3ImageInfoRecord record = makeTestRecord(8, 8, 1, 8, 3);
        record.sampleMin = c.sampleMin;
        record.sampleMax = c.sampleMax;
        record.parameterB = c.code;
        EXPECT_EQ(levelShiftOf(record), c.shift) << c.sampleMax;
        // A ColourStep built from the record must report the same shift as levelShiftOf.
        EXPECT_EQ(ColourStep(record).levelShift(), c.shift);
    }
}

TEST(ColourStep, ShiftsSubbandZeroFirstThenTransformsEverySubband)
{
    const struct {
        int code;
        int bands;
    } cases[] = {{4, 3}, {10, 4}, {19, 3}, {20, 4}, {1, 3}, {16, 4}};
    std::mt19937 rng(8);
    for (const auto& c : cases) {
        OG3ImageInfoRecord record = makeTestRecord(8, 8, 1, 8, c.bands);
        record.parameterB = c.code;
        const ColourStep step(record);
        for (int subband : {0, 3}) {
            // Each band holds five values from 0 to 255, the same random values for subbands 0 and
            // 3 being regenerated each time.
            std::vector<std::vector<int32_t>> bands(size_t(c.bands), std::vector<int32_t>(5));
            for (auto& b : bands)
                for (int32_t& v : b)
                    v = int32_t(rng() % 256);
            const auto original = bands;
            // Encoder side: forward transform, then the shift taken out of subband 0.
            std::vector<int32_t*> rows;
            for (auto& b : bands)
                rows.push_back(b.data());
            forwardColourTransform(c.code, rows.data(), 1, 5);
            if (subband == 0)
                subtractLevelShift(levelShiftOf(record), c.code == 20, rows.data(), c.bands, 1, 5);
            if (c.code == 19 && subband == 0) {
                // With code 19 the default test record gives a shift of 128, visible in band 1.
                EXPECT_EQ(bands[1][0], original[1][0] - 128);
            }
            // With code 20 band 1 keeps its value while band 3 carries the 128 shift.
            if (c.code == 20 && subband == 0) {
                EXPECT_EQ(bands[1][0], original[1][0]);
                EXPECT_EQ(bands[3][0], original[3][0] - 128);
            }
            // For subband 3 nothing was shifted, so apply must only invert the transform to
            // restore the original bands.
            step.apply(rows.data(), 5, subband);
            EXPECT_EQ(bands, original) << c.code << " subband " << subband;
        }
    }
}

TEST(ColourStep, BlackSeparation)
{
    // {c, m, y, k stored} -> {c, m, y, k} with fromMinimum, range 0..255.
    const int32_t cases[][8] = {
        {110, 70, 90, 60, 100, 60, 80, 10},  // min 70 - 60 = 10 black
        {10, 20, 30, 50, 10, 20, 30, 0},     // negative black clamps to 0
        {300, 280, 260, 0, 45, 25, 5, 255},  // black clamps to 255
    };
    for (const auto& c : cases) {
        int32_t v[4] = {c[0], c[1], c[2], c[3]};
        int32_t* rows[] = {&v[0], &v[1], &v[2], &v[3]};
        // In each case black is the smallest of c, m and y minus the stored k, clamped to 0 to
        // 255, and is taken off each colour: 110 - 10 = 100 in the first case and 300 - 255 = 45
        // in the last.
        undoBlackSeparation(rows, 1, 1, 1, 0, 255, true);
        EXPECT_EQ(std::vector<int32_t>(v, v + 4), std::vector<int32_t>(c + 4, c + 8));
    }
    int32_t v[4] = {-5, 300, 7, 256};
    int32_t* rows[] = {&v[0], &v[1], &v[2], &v[3]};
    // With false the values are only clamped to 0 to 255: -5 becomes 0, and 300 and 256 become
    // 255.
    undoBlackSeparation(rows, 1, 1, 1, 0, 255, false);
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), std::vector<int32_t>({0, 255, 7, 255}));

    // Stored by the writer's separation, every CMYK pixel comes back.
    std::mt19937 rng(6);
    std::vector<int32_t> cmyk[4];
    for (auto& b : cmyk)
        for (int i = 0; i < 400; ++i)
            b.push_back(int32_t(rng() % 256));
    std::vector<int32_t> stored[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
    int32_t* storedRows[] = {stored[0].data(), stored[1].data(), stored[2].data(), stored[3].data()};
    // The writer separates black in place over all 400 pixels, and undoing it must return every
    // CMYK value exactly.
    separateBlack(storedRows, 400);
    undoBlackSeparation(storedRows, 20, 20, 20, 0, 255, true);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(stored[b], cmyk[b]) << b;
}
