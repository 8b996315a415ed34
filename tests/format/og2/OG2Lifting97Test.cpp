/*
 * Checks the inverse lifting against the writer's forward lifting. Each test line is coded by
 * og2ForwardLift97 and split into even (low-pass) and odd (high-pass) samples, then rebuilt over
 * every window by inverseLift97 and compared with inverseLift97Reference, with the whole-line
 * result and, for the whole line, with the source samples. A second test interleaves several coded
 * columns into row-major arrays and checks that inverseLift97Rows equals inverseLift97 run on each
 * column with a stride. A third pins how floorHalf and ceilHalf round.
 */
#include "format/og2/OG2Lifting97.h"

#include "tools/writers/OG2ImageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Quorvel;

namespace {

// A level line of n samples coded by the writer's forward lifting: low-pass and high-pass.
struct CodedLine {
    // low holds the even-indexed coded samples and high the odd ones, so n samples give (n + 1) /
    // 2 and n / 2 of them; n = 13 gives 7 and 6.
    std::vector<float> low, high;
};

// Samples are whole numbers from 0 to 255 drawn from a 64-bit linear congruential generator seeded
// with seed, so the same seed regenerates the same source line.
CodedLine codedLine(int64_t n, uint32_t seed)
{
    std::vector<double> x(static_cast<size_t>(n));
    uint64_t state = seed;
    for (auto& v : x) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        v = double((state >> 33) % 256);
    }
    // Lifting runs in place in double, and the result is narrowed to float only when it is split
    // into low and high.
    og2ForwardLift97(x);
    CodedLine line;
    for (int64_t i = 0; i < n; ++i)
        (i % 2 == 0 ? line.low : line.high).push_back(float(x[size_t(i)]));
    return line;
}

} // namespace

// Every window of every line of 1 to 20 samples: the fast form gives exactly the reference's
// samples, reading only what the window's reach holds, and equals the same samples of the whole
// line; the whole line undoes the forward lifting.
TEST(OG2Lifting97, WindowsMatchTheReferenceAndTheWholeLine)
{
    for (int64_t n = 1; n <= 20; ++n) {
        const CodedLine line = codedLine(n, uint32_t(n));
        const int64_t nL = int64_t(line.low.size()), nH = int64_t(line.high.size());
        std::vector<float> whole(static_cast<size_t>(n));
        // The whole line is decoded with stride 1 from the start of both arrays and is the
        // baseline that every window must equal exactly.
        inverseLift97(whole.data(), 0, n - 1, line.low.data(), line.high.data(), 1, nL, nH);
        for (int64_t lo = 0; lo < n; ++lo) {
            for (int64_t hi = lo; hi < n; ++hi) {
                // Only the samples the window may read are handed over.
                const int64_t l0 = firstLowOf(lo), h0 = firstHighOf(lo);
                // Each window's reach ends at floorHalf(hi + 3) in both arrays, clipped to the
                // last sample; for example, n = 10 and hi = 5 give index 4. The copies start at
                // firstLowOf(lo) and firstHighOf(lo), so the decoder gets pointers relative to
                // those indices, and a read outside the reach leaves the vectors.
                const int64_t l1 = std::min(floorHalf(hi + 3), nL - 1), h1 = std::min(floorHalf(hi + 3), nH - 1);
                std::vector<float> low(line.low.begin() + l0, line.low.begin() + l1 + 1);
                std::vector<float> high;
                if (nH > 0 && h0 <= h1)
                    high.assign(line.high.begin() + h0, line.high.begin() + h1 + 1);
                // The extra zero keeps high.data() a valid pointer when no high-pass sample falls
                // in the reach, as happens for n = 1, where nH is 0.
                high.push_back(0.0f);
                std::vector<float> fast(static_cast<size_t>(hi - lo + 1)), reference(size_t(hi - lo + 1));
                inverseLift97(fast.data(), lo, hi, low.data(), high.data(), 1, nL, nH);
                inverseLift97Reference(reference.data(), lo, hi, low.data(), high.data(), 1, nL, nH);
                for (int64_t i = lo; i <= hi; ++i) {
                    // Floats are compared exactly, both against the reference and against the
                    // whole line.
                    ASSERT_EQ(fast[size_t(i - lo)], reference[size_t(i - lo)]) << n << " " << lo << ".." << hi;
                    ASSERT_EQ(fast[size_t(i - lo)], whole[size_t(i)]) << n << " " << lo << ".." << hi;
                }
            }
        }
        // Regenerates the source with the seed that codedLine used (n), so the whole decode can be
        // checked against the original samples.
        std::vector<double> source(static_cast<size_t>(n));
        uint64_t state = uint32_t(n);
        for (auto& v : source) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            v = double((state >> 33) % 256);
        }
        for (int64_t i = 0; i < n; ++i)
            EXPECT_NEAR(whole[size_t(i)], source[size_t(i)], 1e-3) << n;
    }
}

// Many columns at once give what each column gives alone.
TEST(OG2Lifting97, RowsMatchColumnByColumn)
{
    const int64_t n = 13, width = 5;
    std::vector<CodedLine> columns;
    for (int64_t c = 0; c < width; ++c)
        columns.push_back(codedLine(n, uint32_t(100 + c)));
    // Thirteen samples split into 7 even and 6 odd, which matches each codedLine's low and high
    // sizes.
    const int64_t nL = 7, nH = 6;
    std::vector<float> low(static_cast<size_t>(nL * width)), high(size_t(nH * width));
    // Column c's k-th coefficient goes to row k, column c, so each array is row-major with a
    // stride of width.
    for (int64_t c = 0; c < width; ++c) {
        for (int64_t k = 0; k < nL; ++k)
            low[size_t(k * width + c)] = columns[size_t(c)].low[size_t(k)];
        for (int64_t k = 0; k < nH; ++k)
            high[size_t(k * width + c)] = columns[size_t(c)].high[size_t(k)];
    }
    // The windows are the whole line, an interior span, a single sample and the tail.
    for (const auto& window : {std::pair<int64_t, int64_t>{0, 12}, {3, 8}, {7, 7}, {10, 12}}) {
        const auto [lo, hi] = window;
        const int64_t l0 = firstLowOf(lo), h0 = firstHighOf(lo);
        std::vector<float> rows(size_t((hi - lo + 1) * width));
        // Both forms get the same arrays offset to row firstLowOf(lo) or firstHighOf(lo), with
        // width as both the stride and the column count; the per-column call adds c to reach its
        // column.
        inverseLift97Rows(rows.data(), width, lo, hi, low.data() + l0 * width, width, high.data() + h0 * width, width,
                          width, nL, nH);
        for (int64_t c = 0; c < width; ++c) {
            std::vector<float> column(static_cast<size_t>(hi - lo + 1));
            inverseLift97(column.data(), lo, hi, low.data() + l0 * width + c, high.data() + h0 * width + c, width, nL,
                          nH);
            for (int64_t r = 0; r <= hi - lo; ++r)
                ASSERT_EQ(rows[size_t(r * width + c)], column[size_t(r)]) << lo << ".." << hi << " column " << c;
        }
    }
}

TEST(OG2Lifting97, HalvingHelpersRoundBothWays)
{
    const struct {
        int64_t a, floor, ceil;
    } cases[] = {{-5, -3, -2}, {-4, -2, -2}, {-3, -2, -1}, {-1, -1, 0}, {0, 0, 0}, {1, 0, 1}, {6, 3, 3}, {7, 3, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(floorHalf(c.a), c.floor) << c.a;
        EXPECT_EQ(ceilHalf(c.a), c.ceil) << c.a;
    }
}
