// Mosaics read through the OG3 reader and the top-level reader: any region at any level holds
// the tiles decoded alone, put in place; gaps hold the no-data fill; damaged mosaics fail with
// the readers' codes; a request opens only the tiles it reaches.
#include "format/OndrilImageReader.h"
#include "format/og2/OG2ImageReader.h"
#include "format/og2/OG2Status.h"
#include "format/og3/OG3CompositeDecoder.h"
#include "format/og3/OG3CompositeImageStage.h"
#include "tests/format/og2/OG2TestSupport.h"
#include "tests/format/og3/OG3MosaicFixture.h"
#include "tools/writers/OG2ImageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

using OG3MosaicRead = ConverterScope;

void expectSameRegion(const Decoded& got, const Decoded& whole, const ImageRect& region, const std::string& what)
{
    ASSERT_EQ(got.width, int32_t(region.width()));
    ASSERT_EQ(got.height, int32_t(region.height()));
    for (int32_t y = 0; y < got.height; ++y)
        for (int32_t x = 0; x < got.width; ++x)
            for (int b = 0; b < got.bands; ++b)
                ASSERT_EQ(got.at(x, y, b), whole.at(region.x0 + x, region.y0 + y, b))
                    << what << " at " << region.x0 + x << "," << region.y0 + y << " band " << b;
}

OG3ValueArray bytesValue(std::vector<uint16_t> values)
{
    return OG3ValueArray{5, std::move(values)};
}

// Three tiles of 3, 2 and 1 levels: the first two side by side, the third overlapping both
// and reaching below them, leaving gaps at the bottom left and right.
std::vector<TilePlacement> overlappingTiles()
{
    return {
        {40, 30, 3, 100, 200},
        {33, 30, 2, 140, 200},
        {30, 20, 1, 120, 225},
    };
}

// The region decoded through the reader at each level equals the same region of the mosaic
// put together from its tiles.
void expectMosaicDecodes(const WrittenMosaic& m, ImageReader& reader, int fromLevel, int toLevel)
{
    std::mt19937 rng(5);
    for (int level = fromLevel; level <= toLevel; ++level) {
        SCOPED_TRACE(level);
        const Decoded whole = expectedMosaic(m, level);
        const ImageRect all(0, 0, 0, whole.width - 1, whole.height - 1, 0);
        for (int32_t stripHeight : {128, 16, 7}) {
            SCOPED_TRACE(stripHeight);
            expectSameRegion(decodeThrough(reader, all, level, stripHeight), whole, all, "whole");
            for (int i = 0; i < 4; ++i) {
                const int32_t x0 = int32_t(rng() % uint32_t(whole.width));
                const int32_t y0 = int32_t(rng() % uint32_t(whole.height));
                const int32_t x1 = x0 + int32_t(rng() % uint32_t(whole.width - x0));
                const int32_t y1 = y0 + int32_t(rng() % uint32_t(whole.height - y0));
                const ImageRect part(x0, y0, 0, x1, y1, 0);
                expectSameRegion(decodeThrough(reader, part, level, stripHeight), whole, part, "part");
            }
        }
    }
}

} // namespace

TEST_F(OG3MosaicRead, RegionsAtEveryLevelAreTheTilesPutInPlace)
{
    const struct {
        const char* name;
        int bands, bits;
        std::vector<TilePlacement> tiles;
        OG3MosaicOptions options;
    } cases[] = {
        {"grey, overlapping, gaps", 1, 8, overlappingTiles(), {}},
        {"RGB, written out of index order", 3, 8, overlappingTiles(), {{2, 0, 1}, {}}},
        {"RGB 16-bit", 3, 16, overlappingTiles(), {}},
        {"grey, no-data fill and transparent pixels", 1, 8,
         {{40, 30, 3, 100, 200, std::nullopt, bytesValue({77})},
          {33, 30, 2, 140, 200, bytesValue({128})},
          {30, 20, 2, 120, 225, bytesValue({200}), bytesValue({90})}},
         {}},
        {"RGB with a gap between two tiles", 3, 8,
         {{24, 20, 2, 0, 0, std::nullopt, bytesValue({1, 2, 3})}, {20, 24, 2, 30, 5}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenMosaic m = writeMosaic(c.tiles, c.bands, c.bits, c.options);
        auto stream = memoryStreamOf(m.bytes);
        OndrilImageReader reader(stream.get(), nullptr, 1);
        ASSERT_TRUE(reader.isOG3());
        EXPECT_EQ(reader.width(), m.width);
        EXPECT_EQ(reader.height(), m.height);
        EXPECT_EQ(reader.bandCount(), c.bands);
        EXPECT_EQ(reader.levelCount(), c.tiles.front().levels);
        EXPECT_FALSE(reader.hasOG2Data());
        EXPECT_TRUE(reader.hasGeoData());
        double v = 0;
        reader.getXOrigin(v);
        EXPECT_EQ(v, kGridX + double(m.column0) * kPixel);
        reader.getYOrigin(v);
        EXPECT_EQ(v, kGridY - double(m.row0) * kPixel);
        reader.getXResolution(v);
        EXPECT_EQ(v, kPixel);
        expectMosaicDecodes(m, reader, -1, c.tiles.front().levels + 1);
    }
}

// The default-data pixel and the dynamic range come from the mosaic's first image.
TEST_F(OG3MosaicRead, NoDataOfTheFirstTileIsTheBackground)
{
    const WrittenMosaic m =
        writeMosaic({{16, 16, 2, 0, 0, std::nullopt, bytesValue({9, 8, 7})}, {16, 16, 2, 20, 0}}, 3);
    auto stream = memoryStreamOf(m.bytes);
    OG3ImageReader reader(stream.get(), nullptr, false, 0);
    const PixelValue background = reader.backgroundPixel();
    EXPECT_EQ(background.windowWidth(), 256.0f);
    const Decoded gap = decodeThrough(reader, ImageRect(16, 0, 0, 19, 15, 0), 0);
    for (size_t i = 0; i < gap.samples.size(); i += 3)
        ASSERT_EQ((std::vector<uint16_t>{gap.samples[i], gap.samples[i + 1], gap.samples[i + 2]}),
                  (std::vector<uint16_t>{9, 8, 7}));
}

// Damaged mosaics fail with the readers' codes, at open or when a request reaches the tile.
TEST_F(OG3MosaicRead, DamagedMosaicsFailWithTheReadersCodes)
{
    const WrittenImage tile = writeTestImage(16, 12, 1, OG3WriteOptions{});
    const auto geoAt = [](double x) { return geoRecordPayload(OG3GeoPlacement{x, 11, x + 15, 0, 1, 1}); };

    // A tile without its coded blocks.
    ContainerBuilder noBlocks;
    noBlocks.imageInfo(0, imageInfoBodyOf(tile.record)).blockData(0, blockDataBodyOf(tile, 0), 1).data(3, 0, 0, geoAt(0));
    noBlocks.imageInfo(1, imageInfoBodyOf(tile.record)).data(3, 0, 1, geoAt(16));
    auto s1 = memoryStreamOf(noBlocks.bytes());
    EXPECT_EQ(thrownCode([&] { OG3ImageReader r(s1.get(), nullptr, false, 0); }), 13013);

    // Mosaics are read from containers of the current version only.
    OG3MosaicOptions older;
    older.version = std::vector<uint8_t>{3, 0, 26, 100};
    const WrittenMosaic m = writeMosaic({{16, 12, 2, 0, 0}, {16, 12, 2, 16, 0}}, 1, 8, older);
    auto s2 = memoryStreamOf(m.bytes);
    EXPECT_EQ(thrownCode([&] { OG3ImageReader r(s2.get(), nullptr, false, 0); }), 13011);

    // A tile that is neither OG3 nor an older-generation file: the mosaic opens; reading where
    // the tile lies fails, elsewhere succeeds.
    ContainerBuilder foreign;
    foreign.imageInfo(0, imageInfoBodyOf(tile.record)).blockData(0, blockDataBodyOf(tile, 0), 1).data(3, 0, 0, geoAt(0));
    foreign.embeddedImage(1, {'G', 'I', 'F', '8', '9', 'a', 0, 0}).data(3, 0, 1, geoAt(16));
    auto s3 = memoryStreamOf(foreign.bytes());
    OG3ImageReader reader(s3.get(), nullptr, false, 0);
    EXPECT_TRUE(reader.hasOG2Data());
    EXPECT_EQ(reader.width(), 32);
    EXPECT_NE(thrownCode([&] { decodeThrough(reader, ImageRect(10, 0, 0, 20, 5, 0), 0); }), 0);
    const Decoded left = decodeThrough(reader, ImageRect(0, 0, 0, 15, 11, 0), 0);
    EXPECT_EQ(left.at(3, 4, 0), tile.image.at(4, 3, 0));
    // A later request after the failed one still reads.
    EXPECT_EQ(decodeThrough(reader, ImageRect(0, 0, 0, 15, 11, 0), 0).samples, left.samples);

    // Damaged coded blocks of one tile fail the request that reaches them, not the others.
    std::vector<uint8_t> damaged = writeMosaic({{16, 12, 2, 0, 0}, {16, 12, 2, 16, 0}}, 1).bytes;
    damaged.resize(damaged.size() - 70);
    auto s4 = memoryStreamOf(damaged);
    EXPECT_NE(thrownCode([&] {
                  OG3ImageReader r(s4.get(), nullptr, false, 0);
                  decodeThrough(r, ImageRect(0, 0, 0, 31, 11, 0), 0);
              }),
              0);
}

namespace {

// Tells the stage's open tiles each time progress is reported (the mosaic stage reports after
// every strip some tile contributed to).
class OpenTileWatch : public ProgressMonitor {
public:
    void reportProgress(float) override
    {
        if (stage)
            mostOpen = std::max(mostOpen, stage->openTileCount());
    }
    OG3CompositeImageStage* stage = nullptr;
    size_t mostOpen = 0;
};

} // namespace

// A mosaic of a few hundred tiles opens without opening any tile; a request opens only the
// tiles it reaches, and keeps only a few open after it.
TEST_F(OG3MosaicRead, RequestsOpenOnlyTheTilesTheyReach)
{
    constexpr int columns = 20, rows = 15;
    std::vector<TilePlacement> placements;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            placements.push_back(TilePlacement{8, 8, 1, c * 8, r * 8});
    const WrittenMosaic m = writeMosaic(placements, 1);
    auto stream = memoryStreamOf(m.bytes);
    OpenTileWatch watch;
    OG3ImageReader reader(stream.get(), &watch, false, 0);
    auto* stage = dynamic_cast<OG3CompositeImageStage*>(reader.stage());
    auto* decoder = dynamic_cast<OG3CompositeDecoder*>(reader.decoder());
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(decoder, nullptr);
    watch.stage = stage;
    EXPECT_EQ(reader.width(), columns * 8);
    EXPECT_EQ(reader.height(), rows * 8);
    EXPECT_EQ(stage->tileCount(), size_t(columns * rows));
    EXPECT_EQ(stage->openTileCount(), 0u);
    EXPECT_EQ(decoder->openTileDecoders(), 0u);

    // A window across four tiles.
    const Decoded window = decodeThrough(reader, ImageRect(12, 12, 0, 19, 19, 0), 0);
    EXPECT_EQ(watch.mostOpen, 4u);
    EXPECT_EQ(stage->openTileCount(), 4u);
    EXPECT_EQ(window.at(0, 0, 0), m.tiles[size_t(1 * columns + 1)].image.at(4, 4, 0));

    // The whole mosaic: at most one row of tiles at a time, then only the few kept.
    watch.mostOpen = 0;
    const Decoded whole = decodeThrough(reader, ImageRect(0, 0, 0, columns * 8 - 1, rows * 8 - 1, 0), 0, 8);
    EXPECT_LE(watch.mostOpen, size_t(columns) + OG3FileCompositeImageStage::kIdleTilesKept);
    EXPECT_EQ(stage->openTileCount(), OG3FileCompositeImageStage::kIdleTilesKept);
    EXPECT_EQ(decoder->openTileDecoders(), OG3FileCompositeImageStage::kIdleTilesKept);
    for (int t : {0, 37, 299})
        EXPECT_EQ(whole.at((t % columns) * 8 + 3, (t / columns) * 8 + 5, 0), m.tiles[size_t(t)].image.at(5, 3, 0)) << t;
}

// Thousands of tiles: the mosaic is described in a few walks of the container, and a window
// reads the tiles under it.
TEST_F(OG3MosaicRead, ThousandsOfTilesOpenAndRead)
{
    constexpr int count = 4000, columns = 80;
    const WrittenImage tile = writeTestImage(4, 4, 1, OG3WriteOptions{});
    ContainerBuilder builder;
    for (int i = 0; i < count; ++i) {
        const double x = 4.0 * (i % columns), y = 4.0 * (i / columns);
        builder.imageInfo(i, imageInfoBodyOf(tile.record)).blockData(i, blockDataBodyOf(tile, i), 1);
        builder.data(3, 0, i, geoRecordPayload(OG3GeoPlacement{x, -y, x + 3, -y - 3, 1, 1}));
    }
    auto stream = memoryStreamOf(builder.bytes());
    OG3ImageReader reader(stream.get(), nullptr, false, 0);
    EXPECT_EQ(reader.width(), 4 * columns);
    EXPECT_EQ(reader.height(), 4 * count / columns);
    const Decoded window = decodeThrough(reader, ImageRect(6, 98, 0, 9, 101, 0), 0);
    EXPECT_EQ(window.at(0, 0, 0), tile.image.at(2, 2, 0));
    EXPECT_EQ(window.at(3, 3, 0), tile.image.at(1, 1, 0));
}

// A georeference that claims more or fewer pixels than the tile holds: the tile shows what it
// has within what its georeference claims, and the rest is fill.
TEST_F(OG3MosaicRead, GeoreferencesThatMisstateTheTilesSize)
{
    OG3WriteOptions options;
    options.levels = 2;
    const WrittenImage first = writeTestImage(16, 12, 1, options, 3);
    const WrittenImage second = writeTestImage(16, 12, 1, options, 4);
    ContainerBuilder builder;
    // The first claims 24 x 14 pixels, the second 8 x 12 starting 30 pixels to the right.
    builder.imageInfo(0, imageInfoBodyOf(first.record)).blockData(0, blockDataBodyOf(first, 0), 1);
    builder.data(3, 0, 0, geoRecordPayload(OG3GeoPlacement{0, 13, 23, 0, 1, 1}));
    builder.imageInfo(1, imageInfoBodyOf(second.record)).blockData(1, blockDataBodyOf(second, 1), 1);
    builder.data(3, 0, 1, geoRecordPayload(OG3GeoPlacement{30, 13, 37, 2, 1, 1}));
    auto stream = memoryStreamOf(builder.bytes());
    OG3ImageReader reader(stream.get(), nullptr, false, 0);
    ASSERT_EQ(reader.width(), 38);
    ASSERT_EQ(reader.height(), 14);
    for (int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        const int32_t w = shiftCeil(38, level), h = shiftCeil(14, level);
        const Decoded d = decodeThrough(reader, ImageRect(0, 0, 0, w - 1, h - 1, 0), level, 5);
        const Decoded a = tileAlone(OG3MosaicTile{first.image, options, {}, {}, {}, {}}, level);
        const Decoded b = tileAlone(OG3MosaicTile{second.image, options, {}, {}, {}, {}}, level);
        const int32_t bx = shiftCeil(30, level), bw = shiftCeil(8, level);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint16_t want = 0;
                if (x < a.width && y < a.height && a.at(x, y, 0) != 0)
                    want = a.at(x, y, 0);
                if (x >= bx && x < bx + bw && y < b.height && b.at(x - bx, y, 0) != 0)
                    want = b.at(x - bx, y, 0);
                ASSERT_EQ(d.at(x, y, 0), want) << x << "," << y;
            }
    }
}

// Tiles held as whole older-generation files: each strip of such a tile is a region decode of
// its own, and the mosaic shows the file decoded alone, put in place; a file with fewer levels
// than the mosaic is read at its coarsest and reduced.
TEST_F(OG3MosaicRead, EmbeddedOlderGenerationTilesArePutInPlace)
{
    struct Placed {
        uint32_t width, height;
        int levels;
        int64_t column, row;
        bool og2;
    };
    const Placed placed[] = {{40, 30, 3, 0, 0, false}, {33, 30, 2, 40, 0, true}, {30, 21, 1, 20, 24, true}};
    std::vector<OG3MosaicTile> tiles;
    for (size_t i = 0; i < 3; ++i) {
        const Placed& p = placed[i];
        OG3MosaicTile tile = mosaicTileOf(TilePlacement{p.width, p.height, p.levels, p.column, p.row}, 3, 8, uint32_t(i + 5));
        tiles.push_back(p.og2 ? embeddedAsOG2(std::move(tile), p.levels) : std::move(tile));
    }
    auto stream = memoryStreamOf(writeOG3Mosaic(tiles));
    OndrilImageReader reader(stream.get(), nullptr, 1);
    EXPECT_TRUE(reader.hasOG2Data());
    ASSERT_EQ(reader.width(), 73);
    ASSERT_EQ(reader.height(), 45);
    for (int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        Decoded whole;
        whole.bands = 3;
        whole.width = shiftCeil(73, level);
        whole.height = shiftCeil(45, level);
        whole.samples.assign(size_t(whole.width) * whole.height * 3, 0);
        for (size_t i = 0; i < 3; ++i) {
            const Decoded t = tileAlone(tiles[i], level);
            const int32_t ox = shiftCeil(int32_t(placed[i].column), level), oy = shiftCeil(int32_t(placed[i].row), level);
            for (int32_t y = 0; y < t.height && oy + y < whole.height; ++y)
                for (int32_t x = 0; x < t.width && ox + x < whole.width; ++x)
                    if (t.at(x, y, 0) | t.at(x, y, 1) | t.at(x, y, 2))
                        for (int c = 0; c < 3; ++c)
                            whole.samples[(size_t(oy + y) * whole.width + size_t(ox + x)) * 3 + size_t(c)] = t.at(x, y, c);
        }
        const ImageRect all(0, 0, 0, whole.width - 1, whole.height - 1, 0);
        for (int32_t stripHeight : {128, 9}) {
            expectSameRegion(decodeThrough(reader, all, level, stripHeight), whole, all, "whole");
            const ImageRect part(whole.width / 3, whole.height / 4, 0, whole.width - 2, whole.height - 1, 0);
            expectSameRegion(decodeThrough(reader, part, level, stripHeight), whole, part, "part");
        }
    }
}

// A request that fails on a damaged chunk of an older-generation tile leaves nothing behind:
// the next request of the same reader gives what a fresh reader gives. The tile's subband 0 is
// cut into 2 x 2 chunks, its bottom-right one damaged; a failed strip has begun the top chunks
// below the rows that the later requests need from them.
TEST_F(OG3MosaicRead, AFailedOlderGenerationTileLeavesNothingBehind)
{
    std::vector<OG3MosaicTile> tiles;
    tiles.push_back(mosaicTileOf(TilePlacement{16, 64, 2, 0, 0}, 3, 8, 3));
    tiles.push_back(embeddedAsOG2(mosaicTileOf(TilePlacement{64, 64, 1, 16, 0}, 3, 8, 4), 1, 32, 16));
    tiles.back().embeddedOG2 = withLastChunkDamaged(tiles.back().embeddedOG2, 0);
    const std::vector<uint8_t> bytes = writeOG3Mosaic(tiles);
    const struct {
        ImageRect failing;
        ImageRect after;
        int afterLevel;
    } cases[] = {
        {ImageRect(0, 0, 0, 79, 63, 0), ImageRect(0, 0, 0, 79, 15, 0), 0},
        {ImageRect(0, 32, 0, 79, 63, 0), ImageRect(0, 0, 0, 79, 15, 0), 0},
        {ImageRect(0, 0, 0, 79, 63, 0), ImageRect(8, 0, 0, 39, 7, 0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failing.y0 << " then level " << c.afterLevel);
        auto stream = memoryStreamOf(bytes);
        OG3ImageReader reader(stream.get(), nullptr, false, 0);
        EXPECT_EQ(thrownCode([&] { decodeThrough(reader, c.failing, 0); }), OG2_STS_CHUNK_MARKER);
        Decoded after;
        EXPECT_EQ(thrownCode([&] { after = decodeThrough(reader, c.after, c.afterLevel); }), 0);
        auto freshStream = memoryStreamOf(bytes);
        OG3ImageReader fresh(freshStream.get(), nullptr, false, 0);
        const Decoded expected = decodeThrough(fresh, c.after, c.afterLevel);
        const ImageRect all(0, 0, 0, expected.width - 1, expected.height - 1, 0);
        expectSameRegion(after, expected, all, "after the failure");
    }
}

// An overview far beyond a tile's own levels keeps rows of the output only between strips,
// never the tile's rows at its coarsest level; its pixels are still every 2^n-th pixel of
// every 2^n-th row of the tile at that level.
TEST_F(OG3MosaicRead, OverviewsBeyondATilesLevelsKeepOutputRowsOnly)
{
    const struct {
        const char* name;
        int bands;
        std::vector<TilePlacement> tiles;
    } cases[] = {
        {"grey", 1, {{200, 192, 6, 0, 0}, {517, 300, 1, 200, 0}}},
        {"RGB", 3, {{192, 200, 6, 0, 0}, {333, 251, 2, 192, 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenMosaic m = writeMosaic(c.tiles, c.bands);
        auto stream = memoryStreamOf(m.bytes);
        OG3ImageReader reader(stream.get(), nullptr, false, 0);
        auto* stage = dynamic_cast<OG3CompositeImageStage*>(reader.stage());
        ASSERT_NE(stage, nullptr);
        for (int level = c.tiles[1].levels + 1; level <= 6; ++level) {
            SCOPED_TRACE(level);
            expectMosaicDecodes(m, reader, level, level);
            const ImageRect all(0, 0, 0, shiftCeil(m.width, level) - 1, shiftCeil(m.height, level) - 1, 0);
            decodeThrough(reader, all, level, 16);
            const OG3CompositeTile* tile = stage->getTileStage(1);
            ASSERT_NE(tile->stage(), nullptr);
            EXPECT_EQ(tile->stage()->extraHalvings(), level - c.tiles[1].levels);
            const int64_t outputRow = tile->request().width() * c.bands;
            EXPECT_GT(tile->stage()->rowBytesHeld(), 0);
            EXPECT_LE(tile->stage()->rowBytesHeld(), 2 * stage->stripHeight() * outputRow);
        }
    }
}
