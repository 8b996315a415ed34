// A host reading mosaics through the registered decoder library: embedded older-generation
// tiles of every kind the test writer makes (grey, colour, dithered, both version families,
// fewer levels than the mosaic) beside OG3 tiles. Any region at any magnification holds the
// tiles decoded alone, pasted in place over the first tile's no-data fill.
#include "convert/ColorConverterFactories.h"
#include "convert/wide/WideConverterCreators.h"
#include "decoder_shell/com/QVInterfaces.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tests/format/og3/OG3MosaicFixture.h"
#include "tools/writers/OG2ImageWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Quorvel;
using namespace QuorvelTest;
using namespace QVTest;

namespace {

// Names the placement whose tile is held as an older-generation file; the three version entries
// are copied into OG2WriteOptions as they stand, and dither is passed straight through.
struct EmbeddedTile {
    size_t index;   // of the placement it replaces
    uint8_t version[3];
    bool dither;
};

// The mosaic of the placements with the listed tiles held as older-generation files.
WrittenMosaic mosaicWithEmbeddedTiles(const std::vector<TilePlacement>& placements, int bands,
                                      const std::vector<EmbeddedTile>& embedded)
{
    // The mosaic is written first so each tile's image exists; every embedded file is then encoded
    // from the image writeMosaic produced for that same tile.
    WrittenMosaic m = writeMosaic(placements, bands);
    for (const EmbeddedTile& e : embedded) {
        OG2WriteOptions options;
        // The embedded file gets the level count of the placement it replaces; in the first grey
        // case those are 2 and 1, fewer than the 3 of the first tile.
        options.levels = placements[e.index].levels;
        options.blockWidth = options.blockHeight = 16;
        options.chunkWidth = options.chunkHeight = 8;
        std::copy(e.version, e.version + 3, options.version);
        options.dither = e.dither;
        m.tiles[e.index].embeddedOG2 = writeOG2File(m.tiles[e.index].image, options);
    }
    // The bytes are written again from the tiles, which now carry their embedded files; the bytes
    // from the first write are replaced.
    m.bytes = writeOG3Mosaic(m.tiles);
    return m;
}

// The expected pixels are decoded in this process, with its own copy of the converters.
class MosaicReadRegionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The converters are registered here because the expected pixels are decoded in this
        // process, apart from the library's own copy.
        registerWideConverterCreators();
        registerColorConverterFactories();
        // The library is registered so openRegisteredDecoder can create the decoder through COM.
        ASSERT_EQ(runRegsvr(QV_REGSVR, QV_DECODER_LIBRARY), 0);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    void TearDown() override
    {
        // The decoder stays null when a case never opened one.
        if (decoder)
            decoder->Release();
        CoUninitialize();
        unregisterColorConverterFactories();
    }

    HRESULT open(const std::vector<uint8_t>& bytes)
    {
        // The mosaic file goes into the registry's folder, and the decoder opened over it replaces
        // the fixture's decoder pointer.
        return openRegisteredDecoder(registry.folder() + "/mosaic.ond", bytes, decoder);
    }

    // The region (pixels of the level) read into 8-bit memory of the image's own colour space.
    Decoded read(const ImageRect& region, int level, int bands)
    {
        // Value-initialised, so every field not set below is zero.
        ImageRequest r{};
        r.size = sizeof(ImageRequest);
        r.state = 1;
        r.x = region.x0;
        r.y = region.y0;
        r.width = double(region.width());
        r.height = double(region.height());
        // The magnification is 2^-level: level 0 reads at 1.0, level 2 at 0.25.
        r.magnification = std::ldexp(1.0, -level);
        ImageRequestFormat& f = r.format;
        f.colorSpace = bands == 1 ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB;
        f.colorBands = bands;
        f.bandsPerPixel = bands;
        f.sampleCode = REQUEST_SAMPLE_UINT8;
        f.interleave = INTERLEAVE_PIXEL;
        f.rowAlignment = 1;
        f.bitsPerSample = 8;
        // Band b of pixel x sits at byte x*bands+b within its row.
        for (int i = 0; i < bands; ++i)
            f.bandOffsets[i] = i;
        // A row alignment of 1 means rows are packed with no padding: 10 pixels of 3 bands take 30
        // bytes.
        f.rowStride = int32_t(region.width()) * bands;
        std::vector<uint8_t> memory(size_t(f.rowStride) * size_t(region.height()));
        r.pixelBuffer = memory.data();
        // EXPECT rather than ASSERT, because a fatal assertion needs a void function and this one
        // returns the pixels.
        EXPECT_EQ(decoder->ReadRegion(&r, 1, nullptr), S_OK);
        Decoded d;
        d.width = int32_t(region.width());
        d.height = int32_t(region.height());
        d.bands = bands;
        // The samples are copied out before returning, because the buffer the decoder wrote to
        // dies with this call.
        d.samples.assign(memory.begin(), memory.end());
        return d;
    }

    ScopedRegistry registry;
    IImageDecoder* decoder = nullptr;
};

// One value per band: {77} for the grey case and {5, 6, 7} for the colour one, given as the first
// placement's last field.
OG3ValueArray bytesValue(std::vector<uint16_t> values)
{
    return OG3ValueArray{5, std::move(values)};
}

} // namespace

TEST_F(MosaicReadRegionTest, EmbeddedOlderGenerationTilesOfEveryKindArePutInPlace)
{
    const struct {
        const char* name;
        int bands;
        std::vector<TilePlacement> placements;
        std::vector<EmbeddedTile> embedded;
    } cases[] = {
        {"grey: an older-generation tile over an OG3 tile, one with fewer levels beside a gap",
         1,
         {{40, 30, 3, 0, 0, std::nullopt, bytesValue({77})}, {33, 30, 2, 30, 6}, {21, 17, 1, 8, 33}},
         {{1, {0, 7, 5}, false}, {2, {1, 0, 9}, false}}},
        {"grey: dithered",
         1,
         {{24, 20, 2, 0, 0}, {26, 22, 2, 20, 15}},
         {{1, {1, 0, 0}, true}}},
        {"colour: dithered and of the later version family",
         3,
         {{30, 24, 2, 0, 0, std::nullopt, bytesValue({5, 6, 7})}, {28, 20, 2, 34, 4}, {18, 18, 1, 10, 26}},
         {{1, {1, 0, 9}, true}, {2, {0, 7, 5}, false}}},
    };
    // A fixed seed gives the same random regions on every run.
    std::mt19937 rng(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenMosaic m = mosaicWithEmbeddedTiles(c.placements, c.bands, c.embedded);
        ASSERT_EQ(open(m.bytes), S_OK);
        // The levels run one past the first tile's level count.
        for (int level = 0; level <= c.placements.front().levels + 1; ++level) {
            SCOPED_TRACE(level);
            const Decoded whole = expectedMosaic(m, level);
            // The corners are inclusive, so the whole image ends at width-1 and height-1.
            std::vector<ImageRect> regions = {ImageRect(0, 0, 0, whole.width - 1, whole.height - 1, 0)};
            for (int i = 0; i < 4; ++i) {
                const int32_t x0 = int32_t(rng() % uint32_t(whole.width));
                const int32_t y0 = int32_t(rng() % uint32_t(whole.height));
                // The far corner is x0 plus less than width-x0, so it stays inside the image and
                // each region is at least one pixel: for width 40 and x0 37 it falls on 37, 38 or
                // 39.
                regions.emplace_back(x0, y0, 0, x0 + int32_t(rng() % uint32_t(whole.width - x0)),
                                     y0 + int32_t(rng() % uint32_t(whole.height - y0)), 0);
            }
            for (const ImageRect& region : regions) {
                // Each read pixel must equal the whole-image pixel at the region's offset.
                const Decoded got = read(region, level, c.bands);
                for (int32_t y = 0; y < got.height; ++y)
                    for (int32_t x = 0; x < got.width; ++x)
                        for (int b = 0; b < c.bands; ++b)
                            ASSERT_EQ(got.at(x, y, b), whole.at(region.x0 + x, region.y0 + y, b))
                                << "at " << region.x0 + x << "," << region.y0 + y << " band " << b;
            }
        }
    }
}
