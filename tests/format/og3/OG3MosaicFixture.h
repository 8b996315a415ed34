#pragma once
// Mosaics written by the test-only writer from tiles placed on a pixel grid, and the samples a
// mosaic read must give: each tile decoded alone through a reader of its own, pasted in index
// order onto the no-data fill, its transparent (else no-data, else zero) pixels left out.
#include "format/og2/OG2ImageReader.h"
#include "format/og3/OG3ImageReader.h"
#include "tests/format/og3/OG3DecodeFixture.h"
#include "tools/writers/OG2ImageWriter.h"
#include "tools/writers/OG3MosaicWriter.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace QuorvelTest {

using namespace Quorvel;

// The world position of the grid's pixel (0, 0) and the pixel size.
constexpr double kGridX = 5000.0, kGridY = 9000.0, kPixel = 0.5;

struct TilePlacement {
    uint32_t width, height;
    int levels;
    int64_t column, row;   // of its first pixel on the grid
    std::optional<OG3ValueArray> transparent = {};
    std::optional<OG3ValueArray> noData = {};
};

struct WrittenMosaic {
    std::vector<OG3MosaicTile> tiles;
    std::vector<TilePlacement> placements;
    std::vector<uint8_t> bytes;
    int32_t width = 0, height = 0;
    int64_t column0 = 0, row0 = 0;   // the grid cell of the mosaic's pixel (0, 0)
    int bands = 1;
    std::vector<size_t> order;   // the container's image list: the order tiles are pasted in
};

inline OG3MosaicTile mosaicTileOf(const TilePlacement& placement, int bands, int bits, uint32_t seed)
{
    OG3WriteOptions options;
    options.levels = placement.levels;
    options.blockSize = 8;
    options.bitsPerSample = bits;
    const WrittenImage w = writeTestImage(placement.width, placement.height, bands, options, seed);
    OG3MosaicTile tile;
    tile.image = w.image;
    tile.options = options;
    tile.geo = placeInGrid(kGridX, kGridY, kPixel, kPixel, placement.column, placement.row, placement.width, placement.height);
    tile.transparent = placement.transparent;
    tile.noData = placement.noData;
    return tile;
}

// The tile held as an older-generation file of its pixels instead, of that many levels.
inline OG3MosaicTile embeddedAsOG2(OG3MosaicTile tile, int levels, int block = 16, int chunk = 8)
{
    OG2WriteOptions options;
    options.levels = levels;
    options.blockWidth = options.blockHeight = block;
    options.chunkWidth = options.chunkHeight = chunk;
    tile.embeddedOG2 = writeOG2File(tile.image, options);
    return tile;
}

// Four RGB tiles of width x height in two rows, of that many levels: the first and last OG3
// images, the two between older-generation files.
inline std::vector<uint8_t> quarteredMosaic(uint32_t width, uint32_t height, int levels)
{
    std::vector<OG3MosaicTile> tiles;
    for (uint32_t i = 0; i < 4; ++i) {
        const TilePlacement placement{width, height, levels, int64_t(width * (i % 2)), int64_t(height * (i / 2))};
        OG3MosaicTile tile = mosaicTileOf(placement, 3, 8, 41 + i);
        tiles.push_back(i == 1 || i == 2 ? embeddedAsOG2(std::move(tile), levels) : std::move(tile));
    }
    return writeOG3Mosaic(tiles);
}

inline WrittenMosaic writeMosaic(const std::vector<TilePlacement>& placements, int bands, int bits = 8,
                                 const OG3MosaicOptions& options = {})
{
    WrittenMosaic m;
    m.placements = placements;
    m.bands = bands;
    int64_t c0 = INT64_MAX, r0 = INT64_MAX, c1 = INT64_MIN, r1 = INT64_MIN;
    for (size_t i = 0; i < placements.size(); ++i) {
        const TilePlacement& s = placements[i];
        m.tiles.push_back(mosaicTileOf(s, bands, bits, uint32_t(17 + 31 * i)));
        c0 = std::min(c0, s.column);
        r0 = std::min(r0, s.row);
        c1 = std::max(c1, s.column + int64_t(s.width) - 1);
        r1 = std::max(r1, s.row + int64_t(s.height) - 1);
    }
    m.column0 = c0;
    m.row0 = r0;
    m.width = int32_t(c1 - c0 + 1);
    m.height = int32_t(r1 - r0 + 1);
    m.bytes = writeOG3Mosaic(m.tiles, options);
    m.order = options.fileOrder;
    for (size_t i = m.order.size(); i < placements.size(); ++i)
        m.order.push_back(i);
    return m;
}

// The samples of a value array as one pixel of widened samples; none when too short.
inline std::optional<std::vector<uint16_t>> pixelOf(const std::optional<OG3ValueArray>& value, int bands)
{
    if (!value || value->values.size() < size_t(bands))
        return std::nullopt;
    return std::vector<uint16_t>(value->values.begin(), value->values.begin() + bands);
}

// Every 2^n-th pixel of every 2^n-th row of a tile read at its coarsest level, for a mosaic
// level n levels beyond it.
inline Decoded reducedBeyondLevels(const Decoded& at, int n)
{
    if (n <= 0)
        return at;
    const int b = 1 << n;
    Decoded reduced;
    reduced.bands = at.bands;
    reduced.width = shiftCeil(at.width, n);
    reduced.height = shiftCeil(at.height, n);
    for (int32_t y = 0; y < reduced.height; ++y)
        for (int32_t x = 0; x < reduced.width; ++x)
            for (int c = 0; c < at.bands; ++c)
                reduced.samples.push_back(at.at(x * b, y * b, c));
    return reduced;
}

// An older-generation file decoded alone into 8-bit grey or RGB samples at a level; beyond its
// levels, its coarsest level reduced.
inline Decoded og2Alone(const std::vector<uint8_t>& file, int level)
{
    auto stream = memoryStreamOf(file);
    OG2ImageReader reader(stream.get(), nullptr, 0);
    const int levels = reader.levelCount();
    const int read = std::min(level, levels);
    Decoded at;
    at.bands = reader.bandCount() == 1 ? 1 : 3;
    at.width = shiftCeil(reader.width(), read);
    at.height = shiftCeil(reader.height(), read);
    std::vector<uint8_t> memory(size_t(at.width) * at.height * at.bands);
    std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
    PixelProperties format(INTERLEAVE_PIXEL, at.bands == 1 ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    SceneBuffer buffer(format, memory.data(), memory.size());
    buffer.setRegion(ImageRect(0, 0, 0, at.width - 1, at.height - 1, 0));
    buffer.setRowStride(at.width * at.bands);
    decoder->setRegion(ImageRect(0, 0, 0, at.width - 1, at.height - 1, 0));
    decoder->setLevel(read);
    decoder->begin();
    buffer.beginPass();
    decoder->decodeRegion(buffer);
    buffer.endPass();
    decoder->end();
    at.samples.assign(memory.begin(), memory.end());
    return reducedBeyondLevels(at, level - levels);
}

// A tile decoded alone at the level: through a reader of a file holding only the tile (its
// embedded older-generation file when it has one), read at its coarsest level and reduced
// beyond it.
inline Decoded tileAlone(const OG3MosaicTile& tile, int level)
{
    if (!tile.embeddedOG2.empty())
        return og2Alone(tile.embeddedOG2, level);
    const std::vector<uint8_t> file = writeOG3Container(tile.image, tile.options);
    auto stream = memoryStreamOf(file);
    OG3ImageReader reader(stream.get(), nullptr, true, 1);
    const int levels = reader.levelCount();
    const int read = std::min(level, levels);
    const int32_t w = shiftCeil(int32_t(tile.image.width), read), h = shiftCeil(int32_t(tile.image.height), read);
    return reducedBeyondLevels(decodeThrough(reader, ImageRect(0, 0, 0, w - 1, h - 1, 0), read), level - levels);
}

// The whole mosaic at a level: the first listed tile's no-data fill, then the tiles in the
// container's list order.
inline Decoded expectedMosaic(const WrittenMosaic& m, int level)
{
    Decoded d;
    d.bands = m.bands;
    d.width = shiftCeil(m.width, level);
    d.height = shiftCeil(m.height, level);
    const std::vector<uint16_t> fill =
        pixelOf(m.placements[m.order.front()].noData, m.bands).value_or(std::vector<uint16_t>(size_t(m.bands), 0));
    d.samples.resize(size_t(d.width) * d.height * m.bands);
    for (size_t i = 0; i < size_t(d.width) * d.height; ++i)
        std::copy(fill.begin(), fill.end(), d.samples.begin() + ptrdiff_t(i * m.bands));
    for (size_t t : m.order) {
        const TilePlacement& s = m.placements[t];
        const Decoded tile = tileAlone(m.tiles[t], level);
        const std::vector<uint16_t> skip = pixelOf(s.transparent, m.bands)
                                               .value_or(pixelOf(s.noData, m.bands)
                                                             .value_or(std::vector<uint16_t>(size_t(m.bands), 0)));
        const int32_t ox = shiftCeil(int32_t(s.column - m.column0), level);
        const int32_t oy = shiftCeil(int32_t(s.row - m.row0), level);
        for (int32_t y = 0; y < tile.height && oy + y < d.height; ++y)
            for (int32_t x = 0; x < tile.width && ox + x < d.width; ++x) {
                bool skipped = true;
                for (int c = 0; c < m.bands; ++c)
                    skipped = skipped && tile.at(x, y, c) == skip[size_t(c)];
                if (skipped)
                    continue;
                for (int c = 0; c < m.bands; ++c)
                    d.samples[(size_t(oy + y) * d.width + size_t(ox + x)) * m.bands + size_t(c)] = tile.at(x, y, c);
            }
    }
    return d;
}

} // namespace QuorvelTest
