/*
 * Tests SubbandAssembler, which serves decoded subband coefficients from an encoded image held in
 * a memory block source. getRows returns one row pointer per band for a column range. decodeRect
 * writes a rectangle into caller buffers using a stride and a column step. blocksDecoded counts
 * the code blocks decoded so far. The fixtures encode synthetic pixels and run analyse53 on them,
 * which gives the coefficients decoding must reproduce. LevelDecoder and WaveletSynthesis then
 * drive the assembler strip by strip, across worker pool sizes, with and without its look-ahead.
 */
#include "format/og3/SubbandAssembler.h"

#include "format/og3/LevelDecoder.h"
#include "image/ProgressMonitor.h"
#include "tests/common/CodedTestImage.h"
#include "tests/common/OG3TestRecord.h"
#include "support/WorkerPool.h"
#include "tools/writers/WaveletAnalysis.h"

#include <gtest/gtest.h>

using namespace Quorvel;

namespace {

// A grey image and an RGB one stored with a colour transform and a level shift; subbands whose
// sizes are not multiples of the block size.
struct Fixture {
    // Makes a 45 by 37 record with 3 levels, code blocks of 8 and the given band count. It fills
    // pixels from seed 9, encodes them into the memory source, and analyses each band with the
    // same level count to give the expected coefficients.
    explicit Fixture(int bands)
        : record(makeTestRecord(45, 37, 3, 8, bands))
    {
        // Only the RGB record sets parameterB. It re-runs derive() before any pixels are made or
        // encoded, the same order the cropped records follow.
        if (bands == 3) {
            record.parameterB = 13;
            record.derive();
        }
        pixels = makeTestPixels(record, 9);
        source = encodeTestImage(record, pixels);
        for (const auto& band : pixels)
            subbands.push_back(analyse53(band.data(), record.width, record.height, ptrdiff_t(record.width), 3));
    }

    OG3ImageInfoRecord record;
    BandPlanes pixels;
    std::unique_ptr<MemoryBlockSource> source;
    // Indexed first by band, then by subband, matching the assembler's band order.
    std::vector<std::vector<SubbandPlane>> subbands;
};

// Reports an interruption with status 2007 on every poll, from the first one on, and counts the
// polls in calls.
class CountingInterrupt : public InterruptHook {
public:
    int32_t isInterrupted() override { return ++calls >= 1 ? 2007 : 0; }
    int calls = 0;
};

} // namespace

// Rows of any subband come back as the analysis made them, with the colour step undone;
// the last row of a subband whose height is no multiple of the block size included.
TEST(SubbandAssembler, RowsAreTheDecodedSubbandCoefficients)
{
    for (int bands : {1, 3}) {
        Fixture f(bands);
        SubbandAssembler assembler(f.record, *f.source, nullptr, nullptr);
        // One pointer per band, null until getRows points each one at its band's coefficients; the
        // test only reads through them.
        std::vector<int32_t*> rows(static_cast<size_t>(bands));
        for (int s = 0; s < f.record.subbandCount; ++s) {
            // Sizes come from band 0, because every band is analysed from an image of the same
            // width and height.
            const SubbandPlane& plane = f.subbands[0][size_t(s)];
            // First, middle and last row; a height of 5 gives rows 0, 2 and 4.
            for (uint32_t r : {0u, plane.height / 2, plane.height - 1}) {
                // Columns run from a third of the width to the last one, and entry k of a returned
                // row is column first + k. A width of 12, for example, starts at column 4.
                const int32_t first = int32_t(plane.width) / 3;
                ASSERT_EQ(assembler.getRows(rows.data(), s, int32_t(r), first, int32_t(plane.width) - 1), 0);
                for (int b = 0; b < bands; ++b)
                    for (uint32_t c = uint32_t(first); c < plane.width; ++c)
                        ASSERT_EQ(rows[size_t(b)][c - uint32_t(first)], f.subbands[size_t(b)][size_t(s)].at(r, c))
                            << "subband " << s << " band " << b << " at " << c << "," << r;
            }
        }
    }
}

TEST(SubbandAssembler, RefusesRowsOutsideAndGivesZerosBeyondTheImage)
{
    Fixture f(1);
    SubbandAssembler assembler(f.record, *f.source, nullptr, nullptr);
    int32_t* row = nullptr;
    const OG3SubbandEntry& s9 = f.record.subband(9);
    // Six requests are refused with 2009: a row at the height, row -1, a last column equal to the
    // width, first after last, first -1 and subband -1. The last row and column of subband 9, and
    // the requests on subbands 13 and 20, give 0.
    const struct {
        int subband;
        int32_t row, first, last;
        int status;
    } cases[] = {
        {9, int32_t(s9.height), 0, 3, 2009}, {9, -1, 0, 3, 2009},  {9, 0, 0, int32_t(s9.width), 2009},
        {9, 0, 4, 3, 2009},                  {9, 0, -1, 3, 2009},  {-1, 0, 0, 3, 2009},
        {9, int32_t(s9.height) - 1, 0, int32_t(s9.width) - 1, 0}, {13, 40, 0, 99, 0}, {20, 0, 5, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assembler.getRows(&row, c.subband, c.row, c.first, c.last), c.status) << c.subband << " " << c.row;
    // Asked again so that row belongs to one known request: all 100 columns of subband 13, row 40,
    // must read as zero.
    ASSERT_EQ(assembler.getRows(&row, 13, 40, 0, 99), 0);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(row[i], 0);
}

// Blocks partly outside the rectangle give only their overlap; a column step leaves the
// samples between alone.
TEST(SubbandAssembler, DecodesOnlyTheRectangle)
{
    Fixture f(1);
    SubbandAssembler assembler(f.record, *f.source, nullptr, nullptr);
    // Corners are inclusive: columns 3..12 and rows 2..12, so 10 by 11 samples. With blocks of 8,
    // both ranges cross the boundary at 8.
    const RegionRect rect{3, 2, 12, 12};   // meets blocks of two rows and two columns
    const int32_t sentinel = 0x5A5A5A5A;
    for (ptrdiff_t step : {1, 2}) {
        // Eight extra entries past the last row catch any write beyond the rectangle, and all of
        // them start as the sentinel.
        std::vector<int32_t> buffer(size_t(rect.width() * rect.height()) * size_t(step) + 8, sentinel);
        int32_t* buffers[] = {buffer.data()};
        const ptrdiff_t stride = ptrdiff_t(rect.width()) * step;
        ASSERT_EQ(assembler.decodeRect(9, buffers, stride, rect, step), 0);
        for (size_t i = 0; i < buffer.size(); ++i) {
            const int32_t y = int32_t(i / size_t(stride)), x = int32_t(i % size_t(stride));
            // Only entries at multiples of step within the rectangle's rows are written. With step
            // 2 the stride is 20, so index 22 is row 1, x 2, and holds subband sample (3, 4),
            // while index 21 must keep the sentinel.
            if (y < rect.height() && x % step == 0)
                ASSERT_EQ(buffer[i], f.subbands[0][9].at(uint32_t(rect.y0 + y), uint32_t(rect.x0 + x / step)))
                    << step << " at " << x << "," << y;
            else
                ASSERT_EQ(buffer[i], sentinel) << step << " at " << i;
        }
    }
}

TEST(SubbandAssembler, PassesInterruptionsSourceStatusesAndRefusesGridOffsets)
{
    Fixture f(1);
    std::vector<int32_t> buffer(64 * 64);
    int32_t* buffers[] = {buffer.data()};
    const RegionRect rect{0, 0, 22, 18};
    CountingInterrupt interrupt;
    // The hook stops the run with its own status after exactly one block has been decoded.
    SubbandAssembler interrupted(f.record, *f.source, nullptr, &interrupt);
    EXPECT_EQ(interrupted.decodeRect(9, buffers, 23, rect, 1), 2007);
    EXPECT_EQ(interrupted.blocksDecoded(), 1u);

    // A copy of the record that differs only in gridOffsetX makes decodeRect refuse with 2014.
    OG3ImageInfoRecord offset = f.record;
    offset.gridOffsetX = 1;
    SubbandAssembler refused(offset, *f.source, nullptr, nullptr);
    EXPECT_EQ(refused.decodeRect(9, buffers, 23, rect, 1), 2014);

    // A record may claim code blocks far larger than any encoder makes; they are not allocated.
    const OG3ImageInfoRecord huge = makeTestRecord(5000, 5000, 0, 5000, 1);
    // Asking for subband 0 of that record returns 2014 instead of decoding.
    SubbandAssembler large(huge, *f.source, nullptr, nullptr);
    EXPECT_EQ(large.decodeRect(0, buffers, 5000, RegionRect{0, 0, 0, 0}, 1), 2014);

    // From here the source reports 2001, and both getRows and decodeRect pass that status through
    // unchanged. The assemblers made earlier are not used again.
    f.source->failWith(2001);
    SubbandAssembler failing(f.record, *f.source, nullptr, nullptr);
    int32_t* row = nullptr;
    EXPECT_EQ(failing.getRows(&row, 9, 0, 0, 22), 2001);
    EXPECT_EQ(failing.decodeRect(9, buffers, 23, rect, 1), 2001);
}

// A whole-image decode reads every code block exactly once, whatever the strip height.
TEST(SubbandAssembler, WholeImageDecodesEachBlockOnce)
{
    Fixture f(3);
    // 16 is a multiple of the block size 8, 5 is not, and 128 covers all 37 rows in a single
    // strip.
    for (int32_t stripHeight : {16, 5, 128}) {
        SubbandAssembler assembler(f.record, *f.source, nullptr, nullptr);
        int status = -1;
        // The constructor reports through status, which starts at -1 so that an untouched value
        // fails the next check.
        LevelDecoder decoder(RegionRect{0, 0, 44, 36}, 3, 37, 45, 3, 0, 0, assembler, status);
        ASSERT_EQ(status, 0);
        decoder.configure(false, false, 0, 255, 5, 3);
        decoder.setStripHeight(stripHeight);
        ASSERT_EQ(decoder.prepareBuffers(), 0);
        ASSERT_EQ(decoder.begin(), 0);
        // Strips step by the strip height, and the last one is clamped to row 36.
        for (int32_t y = 0; y < 37; y += stripHeight) {
            const uint8_t* data = nullptr;
            ASSERT_EQ(decoder.getStrip(RegionRect{0, y, 44, std::min(36, y + stripHeight - 1)}, data), 0);
        }
        // A count equal to totalBlockCount shows that no block was decoded twice across strip
        // boundaries and none was skipped.
        EXPECT_EQ(assembler.blocksDecoded(), f.record.totalBlockCount) << stripHeight;
    }
}

namespace {

// An RGB image with a colour transform, in code blocks of 8: many block rows per subband.
struct ManyBlockRows {
    // 203 by 150 pixels, 3 levels, blocks of 8 and 3 bands, with the same parameterB and derive()
    // order as Fixture.
    explicit ManyBlockRows(uint32_t seed) : record(makeTestRecord(203, 150, 3, 8, 3))
    {
        record.parameterB = 13;
        record.derive();
        pixels = makeTestPixels(record, seed);
        source = encodeTestImage(record, pixels);
    }
    OG3ImageInfoRecord record;
    BandPlanes pixels;
    std::unique_ptr<MemoryBlockSource> source;
};

} // namespace

// Strips decoded on the worker pool are those of one thread, whatever the pool's size, and the
// pixels are the image's (the round trip stays exact).
TEST(SubbandAssemblerThreads, PoolSizesGiveTheSamePixelsAsOneThread)
{
    const ManyBlockRows image(5);
    const OG3ImageInfoRecord& record = image.record;
    const BandPlanes& pixels = image.pixels;
    MemoryBlockSource* const source = image.source.get();
    // The pool is shared by the whole process, so its size is saved here and set back at the end.
    const size_t poolSize = WorkerPool::shared().size();
    auto decodeWith = [&](size_t size) {
        WorkerPool::shared().setSize(size);
        // Each pool size gets a fresh assembler and decoder, so no decoded block carries over from
        // one size to the next.
        SubbandAssembler assembler(record, *source, nullptr, nullptr);
        int status = -1;
        LevelDecoder decoder(RegionRect{0, 0, 202, 149}, 3, 150, 203, 3, 0, 0, assembler, status);
        EXPECT_EQ(status, 0);
        decoder.configure(false, false, 0, 255, 5, 3);
        decoder.setStripHeight(16);
        EXPECT_EQ(decoder.prepareBuffers(), 0);
        EXPECT_EQ(decoder.begin(), 0);
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < 150; y += 16) {
            const int32_t last = std::min(149, y + 15);
            const uint8_t* data = nullptr;
            EXPECT_EQ(decoder.getStrip(RegionRect{0, y, 202, last}, data), 0);
            // Each strip row is 203 pixels of three interleaved bytes, one per band.
            if (data)
                out.insert(out.end(), data, data + size_t(last - y + 1) * 203 * 3);
        }
        return out;
    };
    const std::vector<uint8_t> one = decodeWith(1);
    ASSERT_EQ(one.size(), size_t(203) * 150 * 3);
    for (size_t i = 0; i < one.size(); ++i)
        ASSERT_EQ(one[i], pixels[i % 3][i / 3]) << i;
    for (size_t size : {2u, 5u, 16u})
        EXPECT_EQ(decodeWith(size), one) << size;
    WorkerPool::shared().setSize(poolSize);
}

namespace {

// The assembler's rows without its look-ahead: expectations are not passed on.
class WithoutLookAhead : public SubbandRowSource {
public:
    // Only getRows is overridden. Any other SubbandRowSource call made on this wrapper takes the
    // base class behaviour and never reaches the assembler. The class is instantiated below, so
    // those calls must have base definitions.
    explicit WithoutLookAhead(SubbandAssembler& assembler) : assembler_(assembler) {}
    int getRows(int32_t** rowPointers, int subband, int32_t row, int32_t firstColumn, int32_t lastColumn) override
    {
        return assembler_.getRows(rowPointers, subband, row, firstColumn, lastColumn);
    }

private:
    SubbandAssembler& assembler_;
};

} // namespace

// Block rows decoded ahead on the workers are the ones a rectangle goes on to read: windows
// ending anywhere in a block row decode the same blocks and samples as without looking ahead,
// on any pool size.
TEST(SubbandAssemblerThreads, LookingAheadDecodesNoBlockTheWindowDoesNotNeed)
{
    const ManyBlockRows image(7);
    const OG3ImageInfoRecord& record = image.record;
    MemoryBlockSource* const source = image.source.get();
    const size_t poolSize = WorkerPool::shared().size();
    struct Window {
        int32_t x0, y0, x1, y1;
    };
    // Whole image, a single pixel, a single row at 64, and windows ending at rows 61, 63, 95 and
    // 149, at several column ranges.
    const Window windows[] = {{0, 0, 202, 149}, {17, 3, 150, 61}, {40, 60, 99, 63}, {0, 64, 202, 64},
                              {101, 31, 120, 95}, {5, 100, 9, 149}, {0, 0, 0, 0}};
    for (size_t size : {1u, 8u}) {
        WorkerPool::shared().setSize(size);
        for (const Window& w : windows) {
            auto decode = [&](bool lookAhead, uint64_t& blocks) {
                SubbandAssembler assembler(record, *source, nullptr, nullptr);
                WithoutLookAhead plain(assembler);
                WaveletSynthesis synthesis(3, 203, 150, 3, w.x0, w.y0, w.x1, w.y1, 0);
                const int32_t width = w.x1 - w.x0 + 1;
                std::vector<int32_t> out;
                // Room for 16 rows per band, with the three band planes back to back, each row
                // width samples long.
                std::vector<int32_t> strip(size_t(width) * 16 * 3);
                for (int32_t y = w.y0; y <= w.y1; y += 16) {
                    const int32_t last = std::min(w.y1, y + 15);
                    int32_t* rows[] = {strip.data(), strip.data() + size_t(width) * 16,
                                       strip.data() + size_t(width) * 32};
                    // The same synthesis reads either from the assembler itself, with look-ahead,
                    // or through the wrapper, without it.
                    EXPECT_EQ(synthesis.produceRows(y, last, rows, width,
                                                    lookAhead ? static_cast<SubbandRowSource&>(assembler) : plain),
                              0);
                    // The whole buffer is appended even when the last strip is shorter. Both
                    // decodes do the same, so the comparison is not affected.
                    out.insert(out.end(), strip.begin(), strip.end());
                }
                blocks = assembler.blocksDecoded();
                return out;
            };
            uint64_t withBlocks = 0, withoutBlocks = 0;
            const std::vector<int32_t> with = decode(true, withBlocks);
            EXPECT_EQ(with, decode(false, withoutBlocks)) << size << " " << w.x0 << "," << w.y0;
            // Equal block counts show that looking ahead decoded no block the window would not
            // have read.
            EXPECT_EQ(withBlocks, withoutBlocks) << size << " " << w.x0 << "," << w.y0 << " " << w.x1 << "," << w.y1;
        }
    }
    WorkerPool::shared().setSize(poolSize);
}
