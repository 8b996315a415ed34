/*
 * Runs pixels through the whole codec core and back. forwardTransformImage and encodeSubbands code
 * the pixels into a MemoryBlockSource. DecodedSubbands decodes every code block back into full
 * subband planes and applies the colour step. WaveletSynthesis then pulls rows from those planes
 * through getRows, and the result must equal the original pixels exactly, with black separation
 * undone afterwards for colour code 11.
 */
#include "tools/writers/SubbandEncoder.h"

#include "format/og3/OG3ImageInfoRecord.h"
#include "format/wavelet/BitPlaneDecoder.h"
#include "format/wavelet/ColourStep.h"
#include "format/wavelet/PassSegmentList.h"
#include "format/wavelet/WaveletSynthesis.h"
#include "tests/common/MemoryBlockSource.h"
#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Quorvel;

namespace {

// Decodes whole subbands block by block and applies the colour step, as the subband assembler
// does strip by strip.
class DecodedSubbands : public SubbandRowSource {
public:
    // Does all decoding up front. For each subband, every code block is decoded into its place in
    // each band's plane, and then the colour step runs over that subband. All bands get the same
    // layout from makeSubbandLayout, so band 0's plane width serves as the row stride for every
    // band.
    DecodedSubbands(const OG3ImageInfoRecord& record, BlockSource& source)
    {
        planes_.resize(record.bandCount);
        for (auto& band : planes_)
            band = makeSubbandLayout(record.width, record.height, record.levelCount);
        const ColourStep step(record);
        for (int s = 0; s < record.subbandCount; ++s) {
            for (uint32_t n = 0; n < record.blocksInSubband(s); ++n) {
                const CodeBlockGeometry geometry(record, s, int32_t(n));
                BitPlaneDecoder decoder(geometry);
                CodeBlockTable table(record.bandCount);
                EXPECT_EQ(decoder.loadSegments(source, table), 0);
                std::vector<int32_t*> origins;
                for (auto& band : planes_) {
                    SubbandPlane& p = band[size_t(s)];
                    // A block's origin is its block row and column times blockSize within the
                    // subband plane.
                    origins.push_back(p.samples.data() + size_t(geometry.blockRow) * record.blockSize * p.width +
                                      size_t(geometry.blockColumn) * record.blockSize);
                }
                decoder.decode(table, origins.data(), 1, ptrdiff_t(planes_[0][size_t(s)].width));
            }
            std::vector<int32_t*> rows;
            for (auto& band : planes_)
                rows.push_back(band[size_t(s)].samples.data());
            // Runs only after every block of subband s is in place, over all bands' samples of
            // that subband.
            step.apply(rows.data(), planes_[0][size_t(s)].samples.size(), s);
        }
    }

    // Hands out pointers into the stored planes; nothing is decoded here and the last argument is
    // unused, so the result is always 0.
    int getRows(int32_t** rows, int subband, int32_t row, int32_t first, int32_t) override
    {
        for (size_t b = 0; b < planes_.size(); ++b) {
            SubbandPlane& p = planes_[b][size_t(subband)];
            rows[b] = p.samples.data() + size_t(row) * p.width + size_t(first);
        }
        return 0;
    }

private:
    // Indexed as [band][subband].
    std::vector<std::vector<SubbandPlane>> planes_;
};

} // namespace

// Pixels through the test writer's whole path (colour steps, analysis, block coding) and back
// through the decoder's parts give the pixels again, for each colour handling and at every
// resolution the expected low-pass image.
TEST(SubbandEncoder, PixelsRoundTripThroughTheCodecCore)
{
    const struct {
        uint32_t w, h;
        int levels, blockSize, bands, colourCode, transform, sampleMax;
        uint32_t rawPlanes;
    } cases[] = {
        {40, 33, 2, 8, 3, 10, 4, 255, 0},         // RGB stored with transform B, decoded with A
        {37, 29, 3, 16, 3, 10, 10, 255, 0xF0000000u},
        {33, 35, 2, 8, 3, 10, 19, 255, 0},        // level shift
        {30, 26, 1, 9, 4, 11, 16, 255, 0},        // CMYK with black separation
        {25, 31, 2, 4, 1, 1, 20, 65535, 0},       // grey, 16-bit, level shift
    };
    // The fixed seed makes any failing case repeat.
    std::mt19937 rng(17);
    for (const auto& c : cases) {
        OG3ImageInfoRecord record = makeTestRecord(c.w, c.h, c.levels, c.blockSize, c.bands);
        record.colourCode = c.colourCode;
        record.parameterB = c.transform;
        record.sampleMax = c.sampleMax;
        // Called after the fields above are changed, so whatever it computes from them sees the
        // new values.
        record.derive();
        std::vector<std::vector<int32_t>> pixels(size_t(c.bands), std::vector<int32_t>(size_t(c.w) * c.h));
        for (auto& band : pixels)
            for (uint32_t i = 0; i < band.size(); ++i)
                band[i] = int32_t((i * 7 + rng() % 23) % uint32_t(c.sampleMax + 1));
        const auto subbands = forwardTransformImage(record, pixels);
        BitPlaneEncodeOptions options;
        options.rawPlanes = c.rawPlanes;
        MemoryBlockSource source(&record);
        for (const CodedPiece& piece : encodeSubbands(record, subbands, options))
            source.put(piece.key, piece.plane.bytes, piece.plane.raw);

        DecodedSubbands decoded(record, source);
        WaveletSynthesis synthesis(c.levels, int32_t(c.w), int32_t(c.h), c.bands, 0, 0, int32_t(c.w) - 1,
                                   int32_t(c.h) - 1, 0);
        ASSERT_TRUE(synthesis.isValid());
        std::vector<std::vector<int32_t>> out(size_t(c.bands), std::vector<int32_t>(size_t(c.w) * c.h));
        std::vector<int32_t*> rows;
        for (auto& band : out)
            rows.push_back(band.data());
        ASSERT_EQ(synthesis.produceRows(0, int32_t(c.h) - 1, rows.data(), int32_t(c.w), decoded), 0);
        // Synthesis does not undo black separation, so colour code 11 needs this extra step before
        // the comparison.
        if (c.colourCode == 11)
            undoBlackSeparation(rows.data(), int32_t(c.w), int32_t(c.h), int32_t(c.w), 0, c.sampleMax,
                                c.transform == 16);
        EXPECT_EQ(out, pixels) << c.w << "x" << c.h;
    }
}
