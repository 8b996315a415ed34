/*
 * Tests the 5/3 lifting steps and the line-based wavelet synthesis against a whole-image
 * reference. Subbands come from analyse53 or from a random fill of makeSubbandLayout.
 * PlaneRowSource then hands WaveletSynthesis pointers into those planes and checks that every
 * request stays inside its subband. produceRows pulls rows from the source and writes strips of
 * the requested rectangle, which are compared with synthesiseReference for odd sizes, several
 * bands, random rectangles and rows in any order. Invalid sizes and rectangles, rows outside the
 * rectangle and failures from the source are checked for the statuses they return.
 */
#include "format/wavelet/WaveletSynthesis.h"

#include "format/wavelet/Lifting53.h"
#include "format/wavelet/WaveletReference.h"
#include "tools/writers/WaveletAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Quorvel;

namespace {

// Subband rows from whole subbands held in memory, one set per band; checks every request.
class PlaneRowSource : public SubbandRowSource {
public:
    explicit PlaneRowSource(std::vector<std::vector<SubbandPlane>> bands) : bands_(std::move(bands)) {}

    // One call fills rows[b] for every band, so all bands advance together. A request outside a
    // plane both fails the running test and returns non-zero, which keeps produceRows from reading
    // past the samples.
    int getRows(int32_t** rows, int subband, int32_t row, int32_t first, int32_t last) override
    {
        ++calls;
        if (failSubband == subband)
            return 2001;
        for (size_t b = 0; b < bands_.size(); ++b) {
            // at() throws if the subband index is outside the layout, instead of reading past the
            // vector.
            SubbandPlane& plane = bands_[b].at(size_t(subband));
            EXPECT_GE(first, 0);
            EXPECT_LE(first, last);
            EXPECT_LT(last, int32_t(plane.width)) << "subband " << subband;
            EXPECT_GE(row, 0);
            EXPECT_LT(row, int32_t(plane.height)) << "subband " << subband;
            if (first < 0 || last >= int32_t(plane.width) || row < 0 || row >= int32_t(plane.height))
                return 2009;
            // Planes are stored row by row with width as the stride, so sample (first, row) sits
            // at row * width + first.
            rows[b] = plane.samples.data() + size_t(row) * plane.width + size_t(first);
        }
        return 0;
    }

    // -1 matches no subband, so by default every call succeeds.
    int failSubband = -1;
    int calls = 0;

private:
    std::vector<std::vector<SubbandPlane>> bands_;
};

// Builds the layout for a w by h image at the given levels and fills each sample uniformly in
// [-range, range]. For example, range 3 gives rng() % 7 - 3, which runs from -3 to 3.
std::vector<SubbandPlane> randomSubbands(uint32_t w, uint32_t h, int levels, std::mt19937& rng, int range)
{
    std::vector<SubbandPlane> planes = makeSubbandLayout(w, h, levels);
    for (SubbandPlane& p : planes)
        for (int32_t& v : p.samples)
            v = int32_t(rng() % uint32_t(2 * range + 1)) - range;
    return planes;
}

} // namespace

// Quarters and halves round to the nearest integer, with ties going to the even result. So 6 / 4 =
// 1.5 gives 2, 10 / 4 = 2.5 gives 2, -6 / 4 = -1.5 gives -2, and 5 / 2 = 2.5 gives 2.
TEST(Lifting53, RoundingTiesGoToEven)
{
    const int32_t quarters[][2] = {{-6, -2}, {-2, 0}, {2, 0}, {6, 2}, {10, 2}, {0, 0}, {3, 1}, {-3, -1}, {5, 1}, {-10, -2}};
    for (const auto& q : quarters)
        EXPECT_EQ(roundQuarter(q[0]), q[1]) << q[0];
    const int32_t halves[][2] = {{1, 0}, {3, 2}, {-1, 0}, {-3, -2}, {0, 0}, {4, 2}, {5, 2}, {7, 4}, {-5, -2}};
    for (const auto& h : halves)
        EXPECT_EQ(roundHalf(h[0]), h[1]) << h[0];
}

TEST(Lifting53, InverseStepsOnShortSignals)
{
    const struct {
        std::vector<int32_t> in, out;
    } cases[] = {
        {{10, 4, 20}, {8, 17, 18}},
        {{6, 3, 0}, {4, 4, -2}},   // 6 / 4 rounds to 2, 2 / 2 to 1
        {{5, 3}, {3, 6}},          // two samples: y(-1) = y(1), x(2) = x(0)
        {{7}, {7}},
        {{0, 2, 0, 2}, {-1, 1, -1, 1}},
    };
    // Each case is inverted and then run forward again, so the two steps must be exact inverses on
    // signals of one to four samples, where edge mirroring decides the ends.
    for (const auto& c : cases) {
        std::vector<int32_t> x = c.in;
        inverse53(x.data(), int(x.size()), 1);
        EXPECT_EQ(x, c.out);
        forward53(x.data(), int(x.size()), 1);
        EXPECT_EQ(x, c.in);
    }
}

// Lossless analysis then synthesis gives the input back, odd and even sizes down to a single
// sample, every number of levels.
TEST(WaveletSynthesis, AnalysisThenSynthesisIsLossless)
{
    std::mt19937 rng(1);
    // Widths 1 to 19 and these heights cover odd and even sizes, including single rows and single
    // columns, each with one to four levels.
    for (uint32_t w = 1; w <= 19; w += 1) {
        for (uint32_t h : {1u, 2u, 3u, 4u, 5u, 8u, 13u}) {
            for (int levels = 1; levels <= 4; ++levels) {
                std::vector<int32_t> image(size_t(w) * h);
                for (int32_t& v : image)
                    v = int32_t(rng() % 65536) - 32768;
                const std::vector<SubbandPlane> subbands = analyse53(image.data(), w, h, ptrdiff_t(w), levels);
                // The reference synthesis at full resolution must give the image back before the
                // line-based path is compared with it.
                ASSERT_EQ(synthesiseReference(subbands, w, h, levels, levels), image) << w << "x" << h << " L" << levels;

                PlaneRowSource source({subbands});
                // The whole image at full resolution: one band, corners 0,0 to w-1,h-1, and 0 for
                // the last argument.
                WaveletSynthesis synthesis(levels, int32_t(w), int32_t(h), 1, 0, 0, int32_t(w) - 1, int32_t(h) - 1, 0);
                ASSERT_TRUE(synthesis.isValid());
                std::vector<int32_t> out(image.size(), 0);
                int32_t* rows[] = {out.data()};
                // Rows are asked for two at a time, and with an odd height the last strip holds
                // one row; for example, h = 5 asks for 0-1, 2-3 and 4-4.
                for (uint32_t r = 0; r < h; r += 2) {
                    const int32_t last = std::min<int32_t>(int32_t(r) + 1, int32_t(h) - 1);
                    rows[0] = out.data() + size_t(r) * w;
                    ASSERT_EQ(synthesis.produceRows(int32_t(r), last, rows, ptrdiff_t(w), source), 0);
                }
                ASSERT_EQ(out, image) << w << "x" << h << " L" << levels;
            }
        }
    }
}

// The line-based synthesis of any rectangle at any resolution equals the whole-image reference,
// refinement bands included.
TEST(WaveletSynthesis, RectanglesMatchTheWholeImageSynthesis)
{
    std::mt19937 rng(2);
    const struct {
        uint32_t w, h;
        int levels, bands;
    } images[] = {{37, 29, 3, 1}, {64, 48, 4, 3}, {23, 40, 2, 2}, {9, 7, 3, 1}, {100, 3, 1, 1}, {5, 2, 3, 1}, {2, 9, 3, 1}};
    for (const auto& im : images) {
        std::vector<std::vector<SubbandPlane>> bands;
        for (int b = 0; b < im.bands; ++b)
            bands.push_back(randomSubbands(im.w, im.h, im.levels, rng, b == 0 ? 1000 : 3));
        for (int s = 0; s <= im.levels; ++s) {
            uint32_t w = im.w, h = im.h;
            // Each level dropped halves the size, rounding up. A width of 37 with 3 levels becomes
            // 19, 10 and 5 for s = 2, 1 and 0.
            for (int j = im.levels; j > s; --j) {
                w = (w + 1) / 2;
                h = (h + 1) / 2;
            }
            std::vector<std::vector<int32_t>> expected;
            for (const auto& planes : bands)
                expected.push_back(synthesiseReference(planes, im.w, im.h, im.levels, s));
            for (int trial = 0; trial < 12; ++trial) {
                int32_t x0 = int32_t(rng() % w), x1 = int32_t(rng() % w);
                int32_t y0 = int32_t(rng() % h), y1 = int32_t(rng() % h);
                // The first trial always covers the whole grid. The others take random corners,
                // swapped into order, so rectangles of a single row or column occur too.
                if (trial == 0) {
                    x0 = 0;
                    y0 = 0;
                    x1 = int32_t(w) - 1;
                    y1 = int32_t(h) - 1;
                }
                if (x1 < x0)
                    std::swap(x0, x1);
                if (y1 < y0)
                    std::swap(y0, y1);
                PlaneRowSource source(bands);
                // Runs s levels over the reduced w by h grid for the inclusive rectangle x0..x1,
                // y0..y1, with the remaining im.levels - s passed last.
                WaveletSynthesis synthesis(s, int32_t(w), int32_t(h), im.bands, x0, y0, x1, y1, im.levels - s);
                ASSERT_TRUE(synthesis.isValid());
                const int32_t rw = x1 - x0 + 1;
                std::vector<std::vector<int32_t>> out(size_t(im.bands), std::vector<int32_t>(size_t(rw) * size_t(y1 - y0 + 1)));
                // Strips of one or two rows, as the level decoder asks for them.
                for (int32_t r = y0; r <= y1;) {
                    // last is r or r + 1, capped at y1.
                    const int32_t last = std::min(y1, r + int32_t(rng() % 2));
                    std::vector<int32_t*> rows;
                    for (auto& o : out)
                        rows.push_back(o.data() + size_t(r - y0) * size_t(rw));
                    // The stride is rw because each output buffer holds only the rectangle, not
                    // the whole grid.
                    ASSERT_EQ(synthesis.produceRows(r, last, rows.data(), rw, source), 0);
                    r = last + 1;
                }
                for (int b = 0; b < im.bands; ++b)
                    for (int32_t r = y0; r <= y1; ++r)
                        for (int32_t c = x0; c <= x1; ++c)
                            ASSERT_EQ(out[size_t(b)][size_t((r - y0) * rw + (c - x0))],
                                      expected[size_t(b)][size_t(r) * w + size_t(c)])
                                << im.w << "x" << im.h << " s" << s << " band " << b << " at " << c << "," << r
                                << " rect " << x0 << "," << y0 << "-" << x1 << "," << y1;
            }
        }
    }
}

// Asks for single rows of the rectangle 3..25 by 2..20 in shuffled order. Each row must still
// match the reference, whatever rows were produced before it.
TEST(WaveletSynthesis, RowsInAnyOrderGiveTheSameSamples)
{
    std::mt19937 rng(4);
    const std::vector<SubbandPlane> planes = randomSubbands(30, 22, 2, rng, 500);
    const std::vector<int32_t> expected = synthesiseReference(planes, 30, 22, 2, 2);
    PlaneRowSource source({planes});
    WaveletSynthesis synthesis(2, 30, 22, 1, 3, 2, 25, 20, 0);
    std::vector<int32_t> rowsToDo;
    for (int32_t r = 2; r <= 20; ++r)
        rowsToDo.push_back(r);
    std::shuffle(rowsToDo.begin(), rowsToDo.end(), rng);
    for (int32_t r : rowsToDo) {
        std::vector<int32_t> row(23);
        int32_t* rows[] = {row.data()};
        ASSERT_EQ(synthesis.produceRows(r, r, rows, 23, source), 0);
        for (int32_t c = 3; c <= 25; ++c)
            ASSERT_EQ(row[size_t(c - 3)], expected[size_t(r) * 30 + size_t(c)]) << r << "," << c;
    }
}

TEST(WaveletSynthesis, RefusesSizesAndRowsOutsideAndPassesSourceStatuses)
{
    // Invalid cases: a zero width or height, zero bands, x1 at or past the width, x0 past x1, and
    // a negative x0. Each is checked both with one level and with zero levels and 2 as the last
    // argument.
    const struct {
        int32_t w, h, bands, x0, y0, x1, y1;
        bool valid;
    } cases[] = {
        {3, 3, 1, 0, 0, 2, 2, true}, {2, 9, 1, 0, 0, 1, 8, true}, {1, 1, 1, 0, 0, 0, 0, true},
        {0, 9, 1, 0, 0, -1, 8, false}, {9, 0, 1, 0, 0, 8, -1, false},
        {9, 9, 0, 0, 0, 8, 8, false}, {9, 9, 1, 0, 0, 9, 8, false}, {9, 9, 1, 4, 0, 3, 8, false},
        {9, 9, 1, -1, 0, 3, 8, false},
    };
    for (const auto& c : cases) {
        WaveletSynthesis synthesis(1, c.w, c.h, c.bands, c.x0, c.y0, c.x1, c.y1, 0);
        EXPECT_EQ(synthesis.isValid(), c.valid) << c.w << "x" << c.h;
        WaveletSynthesis simple(0, c.w, c.h, c.bands, c.x0, c.y0, c.x1, c.y1, 2);
        EXPECT_EQ(simple.isValid(), c.valid) << c.w << "x" << c.h;
    }
    std::mt19937 rng(5);
    PlaneRowSource source({randomSubbands(12, 12, 2, rng, 10)});
    // Rectangle rows 2 to 9 of a 12 by 12 image at two levels.
    WaveletSynthesis synthesis(2, 12, 12, 1, 0, 2, 11, 9, 0);
    std::vector<int32_t> row(12 * 12);
    int32_t* rows[] = {row.data()};
    // Rows 2-10 run past y1 = 9, rows 1-3 start before y0 = 2, and 5-4 is reversed; all three are
    // refused with the same status.
    EXPECT_EQ(synthesis.produceRows(2, 10, rows, 12, source), 2009);
    EXPECT_EQ(synthesis.produceRows(1, 3, rows, 12, source), 2009);
    EXPECT_EQ(synthesis.produceRows(5, 4, rows, 12, source), 2009);
    // The source's failure status comes back unchanged. Once the failure is cleared, the same
    // request succeeds, so a failed call leaves the synthesis usable.
    source.failSubband = 6;
    EXPECT_EQ(synthesis.produceRows(2, 3, rows, 12, source), 2001);
    source.failSubband = -1;
    EXPECT_EQ(synthesis.produceRows(2, 3, rows, 12, source), 0);
}
