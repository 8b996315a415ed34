/*
 * Encodes synthetic images with the shared coding helpers and decodes them through LevelDecoder,
 * comparing every output sample with the planes expectedAtLevel predicts. decodeRect follows the
 * order this file always uses: construct with a status, configure, prepareBuffers, setStripHeight,
 * begin, getStrip for consecutive strips from the top, then release; it concatenates the strips.
 * Further tests check the status codes for bad rectangles, refused output types and strips asked
 * for out of turn, and count the blocks a window makes the source load.
 */
#include "format/og3/LevelDecoder.h"

#include "format/og3/SubbandAssembler.h"
#include "tests/common/CodedTestImage.h"
#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <random>

using namespace Quorvel;

namespace {

// One coded image: size, levels, block size and band count, then the record's colour code,
// parameterB, data type and sample range, and the rawPlanes mask handed to the encoder.
struct ImageCase {
    uint32_t w, h;
    int levels, blockSize, bands, colourCode, transform, dataType, sampleMin, sampleMax;
    uint32_t rawPlanes;
};

OG3ImageInfoRecord recordFor(const ImageCase& c)
{
    OG3ImageInfoRecord record = makeTestRecord(c.w, c.h, c.levels, c.blockSize, c.bands);
    record.colourCode = c.colourCode;
    record.parameterB = c.transform;
    record.dataType = c.dataType;
    record.sampleMin = c.sampleMin;
    record.sampleMax = c.sampleMax;
    // derive() runs after the fields are overwritten, so the values the record computes from them
    // follow the case.
    record.derive();
    return record;
}

// The decoder's output for one sample of the expected planes.
uint32_t outputSample(const OG3ImageInfoRecord& record, int32_t v)
{
    // Type 8 output is offset by 32768, so a signed sample of -1000 reads back as 31768; other
    // types come out as coded.
    return record.dataType == 8 ? uint32_t(v + 32768) : uint32_t(v);
}

uint32_t readSample(const uint8_t* p, int bytes)
{
    if (bytes == 1)
        return *p;
    // Two-byte samples are read in host byte order through memcpy, which also avoids an unaligned
    // load.
    uint16_t v16;
    std::memcpy(&v16, p, 2);
    return v16;
}

// Decodes rect (at the level) strip by strip; the pixels come back interleaved, row after row.
int decodeRect(const OG3ImageInfoRecord& record, BlockSource& source, int level, const RegionRect& rect,
               int32_t stripHeight, std::vector<uint8_t>& out, SubbandAssembler* shared = nullptr)
{
    // own is constructed even when shared is given; only the one chosen below is used.
    SubbandAssembler own(record, source, nullptr, nullptr);
    SubbandAssembler& assembler = shared ? *shared : own;
    LevelSize size;
    levelSize({int32_t(record.width), int32_t(record.height)}, level, size);
    int status = -1;
    // The decoder gets the number of levels below this one (levelCount - level) and the level's
    // height before its width; a nonzero status from the constructor ends the decode.
    LevelDecoder decoder(rect, record.levelCount - level, size.height, size.width, record.bandCount, level, 0,
                         assembler, status);
    if (status)
        return status;
    // Colour code 11 sets the first flag, named undoBlack in the type test, and only together with
    // parameterB 16 the second.
    decoder.configure(record.colourCode == 11, record.colourCode == 11 && record.parameterB == 16, record.sampleMin,
                      record.sampleMax, record.dataType, record.bandCount);
    if (const int s = decoder.prepareBuffers())
        return s;
    decoder.setStripHeight(stripHeight);
    if (const int s = decoder.begin())
        return s;
    // Bytes per output row: a 10-wide rect with 3 bands and a 2-byte type gives 60.
    const size_t rowBytes = size_t(rect.width()) * record.bandCount * size_t(LevelDecoder::bytesOfOutputType(record.dataType));
    out.clear();
    // Strips start at rect.y0 and step by stripHeight, the last one cut at rect.y1: with y0 3, y1
    // 20 and height 8 they cover rows 3..10, 11..18 and 19..20.
    for (int32_t y = rect.y0; y <= rect.y1; y += stripHeight) {
        const RegionRect strip{rect.x0, y, rect.x1, std::min(rect.y1, y + stripHeight - 1)};
        const uint8_t* data = nullptr;
        if (const int s = decoder.getStrip(strip, data))
            return s;
        out.insert(out.end(), data, data + rowBytes * size_t(strip.height()));
    }
    // The status from release becomes the result, so a failure at the end also fails the test.
    return decoder.release();
}

void expectWindow(const OG3ImageInfoRecord& record, const BandPlanes& expected, uint32_t levelWidth,
                  const RegionRect& rect, const std::vector<uint8_t>& out, const std::string& what)
{
    const int bytes = LevelDecoder::bytesOfOutputType(record.dataType);
    const int bands = record.bandCount;
    ASSERT_EQ(out.size(), size_t(rect.width() * rect.height()) * bands * bytes) << what;
    for (int32_t y = rect.y0; y <= rect.y1; ++y)
        for (int32_t x = rect.x0; x <= rect.x1; ++x)
            for (int b = 0; b < bands; ++b) {
                // Output is interleaved by band within each pixel: at offset (2, 1) in a 10-wide
                // rect with 3 bands and 2 bytes, band 1 starts at ((1*10+2)*3+1)*2 = 74.
                const size_t at = ((size_t(y - rect.y0) * size_t(rect.width()) + size_t(x - rect.x0)) * bands + b) * bytes;
                ASSERT_EQ(readSample(out.data() + at, bytes),
                          outputSample(record, expected[size_t(b)][size_t(y) * levelWidth + size_t(x)]))
                    << what << " band " << b << " at " << x << "," << y;
            }
}

} // namespace

// Coded images of every colour handling decode to their pixels at level 0, to the low band
// after n analysis steps at level n, and to the zero-detail synthesis when magnified; any
// rectangle equals the same window of the whole, whatever the strip height.
TEST(LevelDecoder, DecodesEveryLevelAndRectangleOfCodedImages)
{
    // The tiny 5x2 and 1x9 cases shrink their levels down to one or two samples.
    const ImageCase cases[] = {
        {45, 37, 3, 8, 1, 1, 1, 5, 0, 255, 0},                // grey 8-bit
        {61, 47, 2, 16, 3, 10, 4, 5, 0, 255, 0},              // RGB, transform stored as B
        {33, 29, 3, 8, 3, 10, 10, 7, 0, 65535, 0xC0000000u},  // RGB 16-bit, raw planes
        {30, 26, 2, 9, 4, 11, 16, 5, 0, 255, 0},              // CMYK, black separation
        {27, 19, 2, 4, 1, 1, 1, 8, -1000, 1000, 0},           // signed 16-bit
        {40, 33, 3, 8, 1, 1, 19, 5, 0, 255, 0},               // level shift
        {35, 21, 2, 8, 3, 10, 20, 7, 0, 4095, 0},             // level shift but bands 1 and 2
        {5, 2, 2, 4, 1, 1, 1, 5, 0, 255, 0},                  // levels of one and two samples
        {1, 9, 2, 4, 3, 10, 4, 5, 0, 255, 0},
    };
    // A fixed seed keeps the random rectangles the same on every run.
    std::mt19937 rng(3);
    for (const ImageCase& c : cases) {
        const OG3ImageInfoRecord record = recordFor(c);
        const BandPlanes pixels = makeTestPixels(record, c.w * 7 + c.h);
        BitPlaneEncodeOptions options;
        options.rawPlanes = c.rawPlanes;
        auto source = encodeTestImage(record, pixels, options);
        // Level -1 is the magnified case; expectedAtLevel sets lw and lh to that level's size.
        for (int level = -1; level <= c.levels; ++level) {
            uint32_t lw = 0, lh = 0;
            const BandPlanes expected = expectedAtLevel(record, pixels, level, lw, lh);
            const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " bands " +
                                     std::to_string(c.bands) + " level " + std::to_string(level);
            const RegionRect whole{0, 0, int32_t(lw) - 1, int32_t(lh) - 1};
            // Heights 16, 7 and 1 split the same rows differently, and the output must not depend
            // on the split.
            for (int32_t stripHeight : {16, 7, 1}) {
                std::vector<uint8_t> out;
                ASSERT_EQ(decodeRect(record, *source, level, whole, stripHeight, out), 0) << what;
                expectWindow(record, expected, lw, whole, out, what + " strips " + std::to_string(stripHeight));
            }
            for (int trial = 0; trial < 4; ++trial) {
                // Two random coordinates per axis, ordered with min and max, give a rectangle that
                // may be a single row or column.
                int32_t x0 = int32_t(rng() % lw), x1 = int32_t(rng() % lw);
                int32_t y0 = int32_t(rng() % lh), y1 = int32_t(rng() % lh);
                const RegionRect rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
                std::vector<uint8_t> out;
                ASSERT_EQ(decodeRect(record, *source, level, rect, 5 + trial, out), 0) << what;
                expectWindow(record, expected, lw, rect, out, what + " rect");
            }
        }
    }
}

TEST(LevelDecoder, RefusesSizesTypesAndStripsOutOfTurn)
{
    const ImageCase cmyk{30, 26, 2, 9, 4, 11, 16, 5, 0, 255, 0};
    OG3ImageInfoRecord record = recordFor(cmyk);
    auto source = encodeTestImage(record, makeTestPixels(record, 1));
    SubbandAssembler assembler(record, *source, nullptr, nullptr);
    int status = -1;
    {
        // An x1 of 30 lies one past a 30-wide level, and the constructor reports 2009; a
        // value-initialised RegionRect is refused the same way.
        LevelDecoder outside(RegionRect{0, 0, 30, 25}, 2, 26, 30, 4, 0, 0, assembler, status);
        EXPECT_EQ(status, 2009);
        LevelDecoder empty(RegionRect{}, 2, 26, 30, 4, 0, 0, assembler, status);
        EXPECT_EQ(status, 2009);
    }
    // begin refuses output types 8, 9 and 10 with the first flag set, and 3 and 6 without it, with
    // 2014; type 7 with the flag and 9 without it start.
    const struct {
        int32_t type;
        bool undoBlack;
        int expected;
    } types[] = {{9, true, 2014}, {10, true, 2014}, {8, true, 2014}, {3, false, 2014}, {6, false, 2014},
                 {7, true, 0}, {9, false, 0}};
    for (const auto& t : types) {
        LevelDecoder decoder(RegionRect{0, 0, 29, 25}, 2, 26, 30, 4, 0, 0, assembler, status);
        ASSERT_EQ(status, 0);
        decoder.configure(t.undoBlack, true, 0, 255, t.type, 4);
        ASSERT_EQ(decoder.prepareBuffers(), 0);
        EXPECT_EQ(decoder.begin(), t.expected) << t.type;
    }
    // The rect starts at row 3 with strips of 8, so the first strip must be rows 3..10 over
    // columns 2..29 and the next rows 11..18; any other start row, height or column span gives
    // 2009.
    LevelDecoder decoder(RegionRect{2, 3, 29, 25}, 2, 26, 30, 4, 0, 0, assembler, status);
    decoder.configure(true, true, 0, 255, 5, 4);
    decoder.setStripHeight(8);
    ASSERT_EQ(decoder.prepareBuffers(), 0);
    ASSERT_EQ(decoder.begin(), 0);
    const uint8_t* data = nullptr;
    EXPECT_EQ(decoder.getStrip(RegionRect{2, 4, 29, 11}, data), 2009);    // not the next row
    EXPECT_EQ(decoder.getStrip(RegionRect{2, 3, 29, 11}, data), 2009);    // higher than a strip
    EXPECT_EQ(decoder.getStrip(RegionRect{0, 3, 29, 10}, data), 2009);    // other columns
    EXPECT_EQ(decoder.getStrip(RegionRect{2, 3, 29, 10}, data), 0);
    EXPECT_EQ(decoder.getStrip(RegionRect{2, 11, 29, 18}, data), 0);
}

// A window reads each code block it needs once and no other: far fewer than the whole image,
// every one of them once, whatever the strip height; its pixels are those of the image.
TEST(LevelDecoder, AWindowLoadsEachBlockItNeedsOnce)
{
    const OG3ImageInfoRecord record = recordFor({160, 128, 3, 8, 1, 1, 1, 5, 0, 255, 0});
    const BandPlanes pixels = makeTestPixels(record, 17);
    uint32_t lw = 0, lh = 0;
    const BandPlanes expected = expectedAtLevel(record, pixels, 0, lw, lh);
    const RegionRect window{61, 50, 92, 81};
    for (int32_t stripHeight : {16, 5}) {
        // A fresh source for each strip height means probedKeys counts only this decode.
        auto source = encodeTestImage(record, pixels);
        std::vector<uint8_t> out;
        ASSERT_EQ(decodeRect(record, *source, 0, window, stripHeight, out), 0);
        expectWindow(record, expected, lw, window, out, "window");
        std::map<std::pair<int, int32_t>, int> loads;
        // Keeping only band 0 and bit plane 0 leaves one key for each load of a block.
        for (const BlockKey& key : source->probedKeys)
            if (key.band == 0 && key.bitPlane == 0)
                ++loads[{key.subband, key.blockNumber}];
        for (const auto& [block, count] : loads)
            EXPECT_EQ(count, 1) << "subband " << block.first << " block " << block.second;
        // 32 x 32 samples of 160 x 128 need a few blocks around them per subband.
        EXPECT_LT(loads.size(), size_t(record.totalBlockCount) / 3) << stripHeight;
    }
}
