/*
 * Decodes in-memory files from writeOG2File through OndrilImageReader and its region decoder. The
 * tests check error against the source pixels and that strip heights, windows, reader types and
 * levels agree. They also check the background outside the image, the strip format, interruption,
 * the grid decoder's block cache, and that a failed request leaves no state behind. Most tests go
 * through decodeRegionU8. The last one drives setRegion, setLevel, begin, decodeRegion and end
 * directly.
 */
#include "tests/format/og2/OG2TestSupport.h"

#include "format/OndrilImageReader.h"
#include "format/og2/OG2RegionDecoder.h"
#include "format/og2/OG2Status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

using OG2Region = OG2ConverterScope;

// Members are destroyed in reverse order, so the reader goes before the stream whose raw pointer
// it was given.
struct OpenFile {
    std::vector<uint8_t> bytes;
    std::unique_ptr<QVDynamicMemStream> stream;
    std::unique_ptr<OndrilImageReader> reader;
};

// Returns the bytes, stream and reader together so that the stream lives as long as the reader;
// type is the reader type passed to the constructor.
OpenFile openOG2(const OG3PixelImage& image, const OG2WriteOptions& options, int type = 1)
{
    OpenFile f;
    f.bytes = writeOG2File(image, options);
    f.stream = memoryStreamOf(f.bytes);
    f.reader = std::make_unique<OndrilImageReader>(f.stream.get(), nullptr, type);
    return f;
}

} // namespace

// Grey and colour files decode through the top-level reader into 8-bit memory within the
// quantiser's reach (plus the float-to-8-bit rounding) of the source.
TEST_F(OG2Region, WholeImageThroughTheTopLevelReader)
{
    for (int bands : {1, 3}) {
        const OG3PixelImage image = og2TestPixels(70, 45, bands);
        OG2WriteOptions options;
        options.levels = 3;
        options.step = 0.5f;
        OpenFile f = openOG2(image, options);
        ASSERT_NE(f.reader->getOG2Reader(), nullptr);
        EXPECT_FALSE(f.reader->isOG3());
        EXPECT_EQ(f.reader->width(), 70);
        EXPECT_EQ(f.reader->height(), 45);
        EXPECT_EQ(f.reader->bandCount(), bands);
        EXPECT_EQ(f.reader->levelCount(), 3);
        EXPECT_FALSE(f.reader->ditherAllowed());
        const int32_t space = bands == 1 ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB;
        EXPECT_EQ(f.reader->colorSpace(), space);
        const OG2Decoded d = decodeRegionU8(*f.reader, ImageRect(0, 0, 0, 69, 44, 0), 0, space);
        // worst is the largest absolute difference over every sample and band; grey allows 2 and
        // colour allows 4.
        int worst = 0;
        for (int32_t y = 0; y < 45; ++y)
            for (int32_t x = 0; x < 70; ++x)
                for (int c = 0; c < bands; ++c)
                    worst = std::max(worst, std::abs(int(d.at(x, y, c)) - image.at(uint32_t(y), uint32_t(x), c)));
        EXPECT_LE(worst, bands == 1 ? 2 : 4) << "bands " << bands;
    }
}

// One strip or many, any window: the same bytes.
TEST_F(OG2Region, StripsAndWindowsGiveTheSameSamples)
{
    const OG3PixelImage image = og2TestPixels(83, 61, 3);
    OG2WriteOptions options;
    options.levels = 3;
    options.blockWidth = options.blockHeight = 16;
    options.chunkWidth = options.chunkHeight = 8;
    options.dither = true;
    // From the reader-type test, these types cover the grid decoder and the other decoder (types 2
    // and 3), streams kept open or not (odd types), and the block cache (6 and above).
    for (int type : {0, 1, 2, 3, 6, 7}) {
        OpenFile f = openOG2(image, options, type);
        for (int level : {-1, 0, 1, 3}) {
            // Level -1 doubles the size, and each level above 0 halves it rounding up; for
            // example, level 3 gives (83 + 7) >> 3 = 11 by (61 + 7) >> 3 = 8.
            const int32_t w = level < 0 ? 83 * 2 : (83 + (1 << level) - 1) >> level;
            const int32_t h = level < 0 ? 61 * 2 : (61 + (1 << level) - 1) >> level;
            // The decode with strip argument 0 is the reference that every strip height must match
            // byte for byte; dither is on, so the added noise is compared too.
            const OG2Decoded whole = decodeRegionU8(*f.reader, ImageRect(0, 0, 0, w - 1, h - 1, 0), level,
                                                    COLOR_SPACE_RGB, 0);
            for (int32_t strip : {1, 3, 16, 128}) {
                const OG2Decoded striped = decodeRegionU8(*f.reader, ImageRect(0, 0, 0, w - 1, h - 1, 0), level,
                                                          COLOR_SPACE_RGB, strip);
                ASSERT_EQ(striped.samples, whole.samples) << "type " << type << " level " << level << " strip " << strip;
            }
            // At level 0 this is x 20 to 81 and y 20 to 29, at most ten rows from the middle,
            // checked against the same samples of the whole decode.
            const int32_t x0 = w / 4, y0 = h / 3, x1 = w - 2, y1 = std::min(h - 1, h / 3 + 9);
            const OG2Decoded window = decodeRegionU8(*f.reader, ImageRect(x0, y0, 0, x1, y1, 0), level,
                                                     COLOR_SPACE_RGB, 4);
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(window.at(x - x0, y - y0, c), whole.at(x, y, c)) << "level " << level;
        }
    }
}

// A region partly outside the image keeps the background there; one wholly outside decodes
// nothing.
TEST_F(OG2Region, RegionsOutsideTheImageKeepTheBackground)
{
    const OG3PixelImage image = og2TestPixels(20, 12, 1);
    OpenFile f = openOG2(image, OG2WriteOptions{});
    const OG2Decoded whole = decodeRegionU8(*f.reader, ImageRect(0, 0, 0, 19, 11, 0), 0, COLOR_SPACE_GRAY);
    // part spans x 15 to 24 and y 8 to 15, so only its first 5 columns and 4 rows lie inside the
    // 20 x 12 image.
    const OG2Decoded part = decodeRegionU8(*f.reader, ImageRect(15, 8, 0, 24, 15, 0), 0, COLOR_SPACE_GRAY, 3);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            if (x + 15 < 20 && y + 8 < 12)
                EXPECT_EQ(part.at(x, y, 0), whole.at(x + 15, y + 8, 0));
            else
                EXPECT_EQ(part.at(x, y, 0), 0xA5);
        }
    // Every sample of a region lying wholly past the image must stay at the background 0xA5.
    const OG2Decoded outside = decodeRegionU8(*f.reader, ImageRect(30, 30, 0, 39, 39, 0), 0, COLOR_SPACE_GRAY);
    for (uint8_t v : outside.samples)
        EXPECT_EQ(v, 0xA5);
}

// Strips are planar floats in YIQ for colour and grey for grey; the bits per sample come from
// the metadata when above 1.
TEST_F(OG2Region, StripFormat)
{
    const struct {
        int bands;
        double bits;
        int32_t space;
        int32_t expectedBits;
    } cases[] = {{3, 0, COLOR_SPACE_YIQ, 8}, {1, 0, COLOR_SPACE_GRAY, 8}, {1, 1, COLOR_SPACE_GRAY, 8},
                 {1, 12, COLOR_SPACE_GRAY, 12}};
    for (const auto& c : cases) {
        OG2WriteOptions options;
        if (c.bits > 0)
            options.extraTags = [&](MetadataBlockWriter& m) {
                m.numbers("IMAGE::BITS_PER_SAMPLE", METADATA_UINT16, {}, {c.bits});
            };
        OpenFile f = openOG2(og2TestPixels(9, 9, c.bands), options);
        std::unique_ptr<RegionDecoder> decoder(f.reader->createRegionDecoder());
        auto* og2 = dynamic_cast<OG2RegionDecoder*>(decoder.get());
        ASSERT_NE(og2, nullptr);
        EXPECT_EQ(og2->stripProperties().colorSpace(), c.space);
        EXPECT_EQ(og2->stripProperties().sampleType(), SAMPLE_TYPE_F32);
        EXPECT_EQ(og2->stripProperties().interleave(), INTERLEAVE_BAND);
        EXPECT_EQ(og2->stripProperties().bitsPerSample(), c.expectedBits);
        EXPECT_TRUE(decoder->acceptsLevel());
        EXPECT_TRUE(decoder->acceptsNegativeLevel());
    }
}

namespace {

class StopAtOnce : public InterruptHook {
public:
    // Returns 1 on every call, so the first check the decode makes stops it.
    int32_t isInterrupted() override { return 1; }
};

} // namespace

// A monitor that asks the work to stop ends the decode with 8040.
TEST_F(OG2Region, InterruptionStopsTheDecode)
{
    const std::vector<uint8_t> bytes = writeOG2File(og2TestPixels(30, 20, 1), OG2WriteOptions{});
    auto stream = memoryStreamOf(bytes);
    ProgressMonitor monitor(nullptr, std::make_unique<StopAtOnce>());
    OndrilImageReader reader(stream.get(), &monitor, 1);
    EXPECT_EQ(thrownCode([&] { decodeRegionU8(reader, ImageRect(0, 0, 0, 29, 19, 0), 0, COLOR_SPACE_GRAY); }),
              8040);
}

// With the block cache a block is read once and kept; without it one work block is refilled.
TEST_F(OG2Region, BlockCache)
{
    OG2WriteOptions options;
    options.blockWidth = options.blockHeight = 8;
    const std::vector<uint8_t> bytes = writeOG2File(og2TestPixels(40, 30, 1), options);
    for (bool cache : {false, true}) {
        // The last argument turns the block cache off or on for each pass.
        OG2GridFileDecoder decoder(memoryStreamOf(bytes).release(), false, true, cache);
        // The finest diagonal band, 20 x 15: blocks in 3 columns and 2 rows.
        OG2Block* first = decoder.getBlock(9, 0);
        const ImageRect rect = first->rect;
        OG2Block* second = decoder.getBlock(9, 1);
        // Without the cache, both calls return the same work block, refilled for each request;
        // with the cache, each block has its own object.
        EXPECT_EQ(first == second, !cache);
        // Asking for block 0 again returns first in both modes, and its rect matches the one saved
        // before block 1 was read, so the refill restores block 0's bounds.
        EXPECT_EQ(decoder.getBlock(9, 0) == first, true);
        EXPECT_EQ(decoder.getBlock(9, 0)->rect, rect);
        // 20 columns in blocks of 8 give 3 block columns, the last 20 - 16 = 4 wide; 15 rows give
        // 2 block rows, the last 15 - 8 = 7 high.
        EXPECT_EQ(decoder.getBlockColumnCount(9), 3u);
        EXPECT_EQ(decoder.getBlockRowCount(9), 2u);
        EXPECT_EQ(decoder.getBlockColumnWidth(9, 2), 4);
        EXPECT_EQ(decoder.getBlockRowHeight(9, 1), 7);
        int32_t cw = 0, ch = 0;
        // The chunk size is not set in the options, and level 1 reports 32 by 32.
        decoder.getLevelChunkSize(1, cw, ch);
        EXPECT_EQ(cw, 32);
        EXPECT_EQ(ch, 32);
    }
}

// A request whose decode failed and that was never ended leaves nothing for the next one: the
// decoder's begin drops the failed request's chunk states (the failed strip began the top
// chunks below the rows wanted next), so the next region reads as from a fresh reader.
TEST_F(OG2Region, ARequestNeverEndedLeavesNothingForTheNext)
{
    OG2WriteOptions options;
    options.levels = 1;
    options.blockWidth = options.blockHeight = 32;
    options.chunkWidth = options.chunkHeight = 16;
    // Only the last chunk is damaged, so a request that covers it fails part way through, after
    // earlier chunks have been read.
    const std::vector<uint8_t> bytes = withLastChunkDamaged(writeOG2File(og2TestPixels(64, 64, 1), options), 0);
    auto stream = memoryStreamOf(bytes);
    OndrilImageReader reader(stream.get(), nullptr, 1);
    std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
    const ImageRect top(0, 0, 0, 63, 15, 0);
    // The first failing region starts at row 0 like top; the second starts at row 32, below the
    // rows that top asks for.
    for (const ImageRect& failing : {ImageRect(0, 0, 0, 63, 63, 0), ImageRect(0, 32, 0, 63, 63, 0)}) {
        std::vector<uint8_t> memory(64 * 64);
        SceneBuffer buffer(PixelProperties(INTERLEAVE_PIXEL, COLOR_SPACE_GRAY, SAMPLE_TYPE_U8), memory.data(),
                           memory.size());
        buffer.setStripHeight(16);
        // The buffer's region matches the failing request's height, 64 rows or 32, read in strips
        // of 16.
        buffer.setRegion(ImageRect(0, 0, 0, 63, int32_t(failing.height()) - 1, 0));
        decoder->setRegion(failing);
        decoder->setLevel(0);
        decoder->begin();
        buffer.beginPass();
        // Neither endPass nor end follows the failure, so the request is left unended.
        EXPECT_EQ(thrownCode([&] { decoder->decodeRegion(buffer); }), OG2_STS_CHUNK_MARKER);

        std::vector<uint8_t> after(64 * 16);
        SceneBuffer next(PixelProperties(INTERLEAVE_PIXEL, COLOR_SPACE_GRAY, SAMPLE_TYPE_U8), after.data(),
                         after.size());
        next.setRegion(ImageRect(0, 0, 0, 63, 15, 0));
        decoder->setRegion(top);
        // begin on the same decoder must discard whatever the failed request left behind before
        // top is decoded.
        decoder->begin();
        next.beginPass();
        decoder->decodeRegion(next);
        next.endPass();
        decoder->end();
        auto freshStream = memoryStreamOf(bytes);
        OndrilImageReader fresh(freshStream.get(), nullptr, 1);
        // The fresh reader decodes top without error, so its result is what the reused decoder
        // must produce.
        EXPECT_EQ(after, decodeRegionU8(fresh, top, 0, COLOR_SPACE_GRAY).samples) << failing.y0;
    }
}
