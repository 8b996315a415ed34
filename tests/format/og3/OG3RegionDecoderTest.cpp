/*
 * Decodes single OG3 files through the top-level reader and the OG3 reader and checks the pixels
 * against what the test fixture expects for each level. The first test covers every level from -1
 * up to the file's level count, whole images and random rectangles that may reach past the edges,
 * and two strip heights. The others cover crops kept in the record, requests lying partly or
 * wholly outside the image, and the output pixel format and display window that a region decoder
 * hands to its buffer. `optionsOf` turns a table row into write options, and `expectRegion`
 * compares sample by sample, expecting the fill outside the level.
 */
#include "format/og3/OG3RegionDecoder.h"

#include "format/OndrilImageReader.h"
#include "format/og3/OG3ImageReader.h"
#include "tests/format/og3/OG3DecodeFixture.h"

#include <cfloat>
#include <random>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

using OG3Decode = ConverterScope;

// One file variant per row. `order`, `layout`, `version` and `slopes` go into the block options as
// `orderKind`, `layout`, `indexVersion` and `slopes`.
struct FileCase {
    const char* name;
    uint32_t w, h;
    int bands, levels, blockSize, bits, order, layout, version;
    bool slopes;
};

// Sets only the fields a row varies and leaves every other write option at its default.
OG3WriteOptions optionsOf(const FileCase& c)
{
    OG3WriteOptions o;
    o.levels = c.levels;
    o.blockSize = c.blockSize;
    o.bitsPerSample = c.bits;
    o.blocks.orderKind = c.order;
    o.blocks.layout = c.layout;
    o.blocks.indexVersion = c.version;
    o.blocks.slopes = c.slopes;
    return o;
}

// Compares a decoded rectangle (pixels of the level, may reach outside the image) with the
// expected samples of the level; outside the image every sample is the fill.
void expectRegion(const Decoded& d, const ImageRect& region, const std::vector<uint16_t>& expected, uint32_t lw,
                  uint32_t lh, uint16_t fill, const std::string& what)
{
    // Loops over the decoded size rather than the level's, so rectangles sticking out of the level
    // are checked against the fill.
    for (int32_t y = 0; y < d.height; ++y)
        for (int32_t x = 0; x < d.width; ++x)
            for (int b = 0; b < d.bands; ++b) {
                // Kept signed and 64-bit because `region.x0` may be negative; the index into
                // `expected` is only formed once both coordinates are inside. The samples are
                // row-major and band-interleaved, so with `lw` 45 and one band, pixel (2,1) is
                // index 47.
                const int64_t ix = int64_t(region.x0) + x, iy = int64_t(region.y0) + y;
                const bool inside = ix >= 0 && iy >= 0 && ix < int64_t(lw) && iy < int64_t(lh);
                const uint16_t want =
                    inside ? expected[(size_t(iy) * lw + size_t(ix)) * size_t(d.bands) + size_t(b)] : fill;
                ASSERT_EQ(d.at(x, y, b), want) << what << " at " << ix << "," << iy << " band " << b;
            }
}

} // namespace

// Files of every sample kind, colour model and block layout decode through the top-level
// reader to exactly their pixels at level 0, to the low band of n analysis steps at level n and
// to the zero-detail synthesis when magnified; rectangles reaching outside the image hold the
// same window of the whole decode and the fill around it.
TEST_F(OG3Decode, FilesDecodeToTheirPixelsAtEveryLevelAndRectangle)
{
    // Fields in order: name, w, h, bands, levels, blockSize, bits, order, layout, version, slopes.
    // A `bits` of 15 is the signed 16-bit kind.
    const FileCase cases[] = {
        {"grey 8-bit", 45, 37, 1, 3, 8, 8, 5, 2, 1, false},
        {"RGB 8-bit, mapped order", 61, 47, 3, 2, 16, 8, 1, 2, 1, true},
        {"RGB 16-bit, interleaved index", 33, 29, 3, 3, 8, 16, 2, 0, 0, false},
        {"CMYK 8-bit", 30, 26, 4, 2, 9, 8, 5, 2, 0, false},
        {"CMYK 16-bit", 19, 23, 4, 1, 5, 16, 5, 0, 1, true},
        {"grey signed 16-bit", 27, 19, 1, 2, 4, 15, 5, 2, 1, false},
        {"levels of one and two samples", 6, 3, 3, 3, 4, 8, 5, 2, 1, false},
    };
    std::mt19937 rng(11);
    const uint16_t fill = 0x00AB;
    for (const FileCase& c : cases) {
        const WrittenImage w = writeTestImage(c.w, c.h, c.bands, optionsOf(c), c.w + c.h);
        auto stream = memoryStreamOf(w.bytes);
        OndrilImageReader reader(stream.get(), nullptr, 1);
        ASSERT_TRUE(reader.isOG3());
        ASSERT_EQ(reader.levelCount(), c.levels);
        // Level -1 is the magnified decode; level n for n ≥ 1 is n halvings, and `expectedSamples`
        // reports that level's size in `lw` and `lh`.
        for (int level = -1; level <= c.levels; ++level) {
            uint32_t lw = 0, lh = 0;
            const std::vector<uint16_t> expected = expectedSamples(w, level, lw, lh);
            const std::string what = std::string(c.name) + " level " + std::to_string(level);
            const ImageRect whole(0, 0, 0, int32_t(lw) - 1, int32_t(lh) - 1, 0);
            // No image here is taller than 47 rows, so 128 decodes each level in one strip. A
            // height of 7 makes strips cut across block rows.
            for (int32_t stripHeight : {128, 7}) {
                const Decoded d = decodeThrough(reader, whole, level, stripHeight, fill);
                expectRegion(d, whole, expected, lw, lh, fill, what);
            }
            for (int trial = 0; trial < 3; ++trial) {
                // `x0` runs from -3 to `lw` (for `lw` 45, -3..45), so a rectangle can begin left
                // of, inside, or just right of the level. Its width runs from 1 to `lw` pixels,
                // and each trial also picks a strip height from 1 to 9.
                const int32_t x0 = int32_t(rng() % (lw + 4)) - 3, y0 = int32_t(rng() % (lh + 4)) - 3;
                const ImageRect region(x0, y0, 0, x0 + int32_t(rng() % lw), y0 + int32_t(rng() % lh), 0);
                const Decoded d = decodeThrough(reader, region, level, 1 + int32_t(rng() % 9), fill);
                expectRegion(d, region, expected, lw, lh, fill, what + " region");
            }
        }
    }
}

// A crop kept in the record: the image is the crop window, served from the crop level.
TEST_F(OG3Decode, CroppedImagesDecodeTheirWindow)
{
    const struct {
        int32_t x0, y0, x1, y1;
        // Crop corners are inclusive pixels of the level named in `level`. The image is then `x1 -
        // x0 + 1` wide, e.g. 30 - 5 + 1 = 26, and that level becomes level 0, which is why the
        // level count drops by `crop.level`.
        uint8_t level;
    } crops[] = {{5, 3, 30, 20, 0}, {2, 1, 14, 11, 1}};
    for (const auto& crop : crops) {
        OG3WriteOptions options;
        options.levels = 3;
        options.blockSize = 8;
        options.cropped = true;
        options.cropX0 = crop.x0;
        options.cropY0 = crop.y0;
        options.cropX1 = crop.x1;
        options.cropY1 = crop.y1;
        options.cropLevel = crop.level;
        const WrittenImage w = writeTestImage(40, 29, 3, options);
        auto stream = memoryStreamOf(w.bytes);
        OndrilImageReader reader(stream.get(), nullptr, 0);
        const int32_t cw = crop.x1 - crop.x0 + 1, ch = crop.y1 - crop.y0 + 1;
        ASSERT_EQ(reader.width(), cw);
        ASSERT_EQ(reader.height(), ch);
        ASSERT_EQ(reader.levelCount(), 3 - crop.level);
        uint32_t lw = 0, lh = 0;
        // The stored samples of the crop level are indexed with the crop offset added, so output
        // pixel (0,0) is stored pixel (`x0`, `y0`).
        const std::vector<uint16_t> stored = expectedSamples(w, crop.level, lw, lh);
        const Decoded d = decodeThrough(reader, ImageRect(0, 0, 0, cw - 1, ch - 1, 0), 0, 5);
        for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < cw; ++x)
                for (int b = 0; b < 3; ++b)
                    ASSERT_EQ(d.at(x, y, b), stored[(size_t(y + crop.y0) * lw + size_t(x + crop.x0)) * 3 + size_t(b)])
                        << "crop level " << int(crop.level) << " at " << x << "," << y;
    }
}

TEST_F(OG3Decode, RegionsOutsideTheImageKeepTheBackground)
{
    OG3WriteOptions options;
    options.levels = 2;
    options.blockSize = 8;
    const WrittenImage w = writeTestImage(50, 50, 1, options);
    auto stream = memoryStreamOf(w.bytes);
    OG3ImageReader reader(stream.get(), nullptr, true, 1);
    uint32_t lw = 0, lh = 0;
    const std::vector<uint16_t> expected = expectedSamples(w, 0, lw, lh);

    // Columns 60..69 lie wholly right of the 50-pixel-wide image, so every sample must be the
    // background the test expects, 0xCD, since no fill is passed here.
    const Decoded outside = decodeThrough(reader, ImageRect(60, 0, 0, 69, 9, 0), 0);
    for (uint16_t v : outside.samples)
        EXPECT_EQ(v, 0xCD);

    // Reaches 10 pixels before the image and 50 past it on both axes.
    const ImageRect around(-10, -10, 0, 99, 99, 0);
    const Decoded d = decodeThrough(reader, around, 0, 16);
    expectRegion(d, around, expected, lw, lh, 0xCD, "around");

    std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
    auto* og3 = static_cast<OG3RegionDecoder*>(decoder.get());
    EXPECT_TRUE(og3->acceptsLevel());
    EXPECT_TRUE(og3->acceptsNegativeLevel());
    // The buffer region 0..100 is 101 x 101 one-byte samples, which fits in the 40000 bytes.
    std::vector<uint8_t> memory(200 * 200);
    SceneBuffer buffer(*reader.pixelProperties(), memory.data(), memory.size());
    buffer.setRegion(ImageRect(0, 0, 0, 100, 100, 0));
    // At level 2 the 50 x 50 image is 13 x 13 (50 → 25 → 13), so 200..300 clips to nothing, yet
    // the decode still returns 0.
    decoder->setRegion(ImageRect(200, 200, 0, 300, 300, 0));
    decoder->setLevel(2);
    buffer.beginPass();
    EXPECT_EQ(decoder->decodeRegion(buffer), 0);
    EXPECT_TRUE(og3->clippedRegion().isEmpty());   // nothing of a 13 x 13 level
    // Clipped to the level's last pixel, index 12.
    decoder->setRegion(ImageRect(10, 10, 0, 110, 110, 0));
    buffer.beginPass();
    EXPECT_EQ(decoder->decodeRegion(buffer), 0);
    EXPECT_EQ(og3->clippedRegion(), ImageRect(10, 10, 0, 12, 12, 0));
}

// The image's window reaches buffers whose owner set none; an owner's window stays.
TEST_F(OG3Decode, WindowsAndOutputFormats)
{
    // The expected window is 2^bits of the output sample type, and the centre is (window - 1) / 2:
    // 256 gives 127.5, 65536 gives 32767.5.
    const struct {
        int bands, bits;
        int32_t sampleType, colorSpace;
        float window, centre;
    } cases[] = {
        {1, 8, SAMPLE_TYPE_U8, COLOR_SPACE_GRAY, 256.0f, 127.5f},
        {3, 16, SAMPLE_TYPE_U16, COLOR_SPACE_RGB, 65536.0f, 32767.5f},
        {4, 8, SAMPLE_TYPE_U8, COLOR_SPACE_CMYK, 256.0f, 127.5f},
        {1, 15, SAMPLE_TYPE_U16, COLOR_SPACE_GRAY, 65536.0f, 32767.5f},   // signed, moved up by 2^15
    };
    for (const auto& c : cases) {
        OG3WriteOptions options;
        options.bitsPerSample = c.bits;
        const WrittenImage w = writeTestImage(20, 12, c.bands, options);
        auto stream = memoryStreamOf(w.bytes);
        OG3ImageReader reader(stream.get(), nullptr, false, 0);
        std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
        ASSERT_TRUE(decoder);
        const PixelProperties& out = static_cast<OG3RegionDecoder*>(decoder.get())->outputProperties();
        EXPECT_EQ(out.sampleType(), c.sampleType);
        EXPECT_EQ(out.colorSpace(), c.colorSpace);
        // Output bits follow the output sample type, so the 15-bit signed input is reported as 16.
        EXPECT_EQ(out.bitsPerSample(), c.sampleType == SAMPLE_TYPE_U8 ? 8 : 16);
        for (bool ownerWindow : {false, true}) {
            // 20 x 12 pixels at up to 8 bytes each, enough for four 16-bit bands.
            std::vector<uint8_t> memory(20 * 12 * 8);
            SceneBuffer buffer(out, memory.data(), memory.size());
            buffer.setRegion(ImageRect(0, 0, 0, 19, 11, 0));
            // The owner's window is set before the pass; the check below confirms decoding leaves
            // it as it was.
            if (ownerWindow) {
                buffer.setSourceWindowWidth(100.0f);
                buffer.setSourceWindowCenter(50.0f);
            }
            decoder->setRegion(ImageRect(0, 0, 0, 19, 11, 0));
            buffer.beginPass();
            decoder->decodeRegion(buffer);
            buffer.endPass();
            EXPECT_EQ(buffer.sourceWindowWidth(), ownerWindow ? 100.0f : c.window);
            EXPECT_EQ(buffer.sourceWindowCenter(), ownerWindow ? 50.0f : c.centre);
        }
    }
}
