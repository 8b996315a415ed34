/*
 * Builds the seed inputs shared by the container-reading targets with the project's test writers:
 * noisy pixel ramps, older-generation files, OG3 containers and mosaics in many forms, chunk
 * documents and a metadata block. Every image builder starts from seedPixels, and seedOG2File is
 * reused wherever a mosaic embeds an older-generation tile. The list builders pair each file's
 * bytes with its form's name plus ".og3". ServedFile keeps a memory stream, a reader over it and
 * an item server holder together in one heap block, attaches the holder to the reader, and answers
 * item names through that holder.
 */
#include "tools/fuzz/FuzzSeeds.h"

#include "format/OndrilImageReader.h"
#include "quiblet/document/ChunkStream.h"
#include "quiblet/document/DocumentChunks.h"
#include "quiblet/message/GuardedItemServerHolder.h"
#include "support/MetadataValue.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/MetadataBlockWriter.h"
#include "tools/writers/OG2ImageWriter.h"
#include "tools/writers/OG3ImageWriter.h"
#include "tools/writers/OG3MosaicWriter.h"

#include <cstring>

namespace QVFuzz {

using namespace Quorvel;

OG3PixelImage seedPixels(uint32_t width, uint32_t height, int bands, int bits)
{
    OG3PixelImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    // Only 15-bit samples are shifted into the signed range, so they run from -32768 upward; span
    // is 256 for 8 bits and 65536 for both 15 and 16.
    const int32_t lo = bits == 15 ? -32768 : 0;
    const int32_t span = bits == 8 ? 256 : 65536;
    // The generator restarts at the same value on every call, so the same arguments always give
    // the same samples.
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b) {
                // A linear congruential step; its top byte (noise >> 24, 0 to 255) is the noise
                // added to the ramp.
                noise = noise * 1103515245u + 12345u;
                // For x = 1, y = 0, band 1 the ramp is (7 + 40) % 200 = 47, times span / 256,
                // which is 1 for 8 bits and 256 for 16 bits.
                const int32_t ramp = int32_t((x * 7 + y * 5 + uint32_t(b) * 40) % 200) * (span / 256);
                // In 8 bits, 47 plus noise 230 is 277, which wraps to 21; in 16 bits the largest
                // sum is 199 * 256 + 255 = 51199, which stays below span. Samples are pushed row
                // by row, pixel by pixel, band by band.
                image.samples.push_back(lo + (ramp + int32_t(noise >> 24)) % span);
            }
    return image;
}

std::vector<uint8_t> seedOG2File(const OG3PixelImage& image, int levels)
{
    OG2WriteOptions options;
    options.levels = levels;
    options.blockWidth = options.blockHeight = 8;
    options.chunkWidth = options.chunkHeight = 4;
    return writeOG2File(image, options);
}

// Tile 0 is placed at (0, 0) and tile 1 at (20, 10) of the same grid, inside tile 0's 24 x 20
// extent, which is where the two overlap.
std::vector<uint8_t> seedMosaicWithOG2Tile(const OG3PixelImage& image, int levels)
{
    std::vector<OG3MosaicTile> tiles(2);
    tiles[0].image = seedPixels(24, 20, 3);
    tiles[0].options.levels = 2;
    tiles[0].options.blockSize = 8;
    tiles[0].geo = placeInGrid(100, 200, 1, 1, 0, 0, 24, 20);
    tiles[1].image = image;
    // The embedded file holds the same pixels as tile 1's image, at the level count given.
    tiles[1].embeddedOG2 = seedOG2File(image, levels);
    tiles[1].geo = placeInGrid(100, 200, 1, 1, 20, 10, image.width, image.height);
    return writeOG3Mosaic(tiles);
}

std::vector<uint8_t> documentOf(const std::vector<Chunk*>& chunks)
{
    auto out = memoryStreamOf({});
    ChunkWriter writer(out.get());
    // Chunks are written only between begin and finish, and the stream is read only after finish.
    writer.begin();
    for (Chunk* chunk : chunks)
        writer.writeChunk(*chunk);
    writer.finish();
    return contentOf(*out);
}

std::vector<uint8_t> seedMetadataBlock()
{
    // Each shape's element product matches its value count: {} is one value, {3} three, {2, 2}
    // four. The 4000000000 word fits in unsigned 32 bits but not in signed.
    return MetadataBlockWriter()
        .numbers("IMAGE::SCALAR", METADATA_UINT8, {}, {7})
        .numbers("IMAGE::VECTOR", METADATA_SINT16, {3}, {-1, 0, 1})
        .numbers("IMAGE::ARRAY", METADATA_FLOAT64, {2, 2}, {0.5, 1.5, 2.5, 3.5})
        .numbers("IMAGE::WORDS", METADATA_UINT32, {2}, {1, 4000000000.0})
        .numbers("IMAGE::SIGNED", METADATA_SINT32, {}, {-5})
        .numbers("IMAGE::FLOAT", METADATA_FLOAT32, {}, {0.25})
        .numbers("IMAGE::BYTES", METADATA_SINT8, {2}, {-3, 3})
        .numbers("IMAGE::HALF", METADATA_UINT16, {}, {500})
        .texts("IMAGE::TEXT", {2}, {"first", "second"})
        .end()
        .bytes();
}

std::vector<NamedBytes> og3SeedFiles()
{
    // Each row gives the size, bands, bits per sample, levels and block size, the block choice,
    // then five flags in order: lossy, raw, cropped, geo, metadata.
    struct Form {
        const char* name;
        uint32_t width, height;
        int bands, bits, levels, blockSize;
        BlockDataChoice blocks;
        bool lossy, raw, cropped, geo, metadata;
    };
    const Form forms[] = {
        {"grey8-ascending-indexed", 24, 20, 1, 8, 2, 16, {5, 2, 1}, false, false, false, true, true},
        {"grey8-descending-interleaved", 17, 9, 1, 8, 1, 8, {2, 0, 1}, false, false, false, false, false},
        {"rgb8-mapped-indexed-v0", 20, 20, 3, 8, 2, 8, {1, 2, 0}, true, false, false, true, false},
        {"rgb8-ascending-interleaved-slopes", 16, 12, 3, 8, 1, 16, {5, 0, 1, true}, false, false, false, false, true},
        {"cmyk8-descending-indexed", 12, 12, 4, 8, 1, 8, {2, 2, 1}, false, true, false, false, false},
        {"grey16-ascending-indexed-v0", 18, 14, 1, 16, 2, 8, {5, 2, 0}, false, false, false, false, false},
        {"grey15-mapped-interleaved", 14, 18, 1, 15, 1, 8, {1, 0, 1}, true, false, false, true, false},
        {"grey8-cropped", 32, 24, 1, 8, 2, 8, {5, 2, 1}, false, false, true, false, false},
        {"rgb16-three-levels", 40, 33, 3, 16, 3, 16, {5, 2, 1}, false, false, false, false, false},
    };
    std::vector<NamedBytes> files;
    for (const Form& f : forms) {
        OG3WriteOptions options;
        options.levels = f.levels;
        options.blockSize = f.blockSize;
        options.blocks = f.blocks;
        options.bitsPerSample = f.bits;
        // A lossy form stops coding at plane 4.
        if (f.lossy)
            options.coding.lastPlane = 4;
        if (f.raw)
            options.coding.rawPlanes = 0x5;
        // The crop rectangle, 3,2 to 25,20, lies inside only the 32 x 24 form, the one row that
        // sets this flag.
        if (f.cropped) {
            options.cropped = true;
            options.cropX0 = 3;
            options.cropY0 = 2;
            options.cropX1 = 25;
            options.cropY1 = 20;
        }
        if (f.geo)
            options.geo = OG3GeoPlacement{100.0, 200.0, 124.0, 180.0, 1.0, -1.0};
        if (f.metadata)
            options.metadataBlock = seedMetadataBlock();
        files.emplace_back(std::string(f.name) + ".og3",
                           writeOG3Container(seedPixels(f.width, f.height, f.bands, f.bits), options));
    }
    return files;
}

std::vector<NamedBytes> mosaicSeedFiles()
{
    // A tile row gives its size, levels, grid column and row, whether to embed an older-generation
    // file, and its transparent and no-data values.
    struct Tile {
        uint32_t width, height;
        int levels;
        int64_t column, row;
        bool og2;
        std::vector<uint16_t> transparent, noData;
    };
    struct Form {
        const char* name;
        int bands;
        std::vector<Tile> tiles;
        std::vector<size_t> fileOrder;
    };
    // Only the first form sets a file order, writing its tiles as 2, 0, 1; the others pass an
    // empty order.
    const Form forms[] = {
        {"mosaic-grey-overlaps-gaps",
         1,
         {{20, 16, 2, 0, 0, false, {}, {77}}, {18, 16, 1, 16, 4, false, {128}, {}}, {12, 10, 2, 6, 18, false, {}, {}}},
         {2, 0, 1}},
        {"mosaic-rgb-og2-tiles", 3, {{16, 12, 2, 0, 0, false, {}, {}}, {20, 14, 2, 16, 0, true, {}, {}}}, {}},
        {"mosaic-grey-og2-fewer-levels",
         1,
         {{16, 16, 3, 0, 0, false, {}, {9}}, {15, 13, 1, 10, 14, true, {}, {}}, {9, 9, 2, 20, 2, true, {}, {}}},
         {}},
    };
    std::vector<NamedBytes> files;
    for (const Form& f : forms) {
        std::vector<OG3MosaicTile> tiles;
        for (const Tile& t : f.tiles) {
            OG3MosaicTile tile;
            tile.image = seedPixels(t.width, t.height, f.bands);
            tile.options.levels = t.levels;
            tile.options.blockSize = 8;
            // Every tile shares one grid origin (300, 700) with 0.5 steps; each tile's pixels use
            // its form's band count.
            tile.geo = placeInGrid(300.0, 700.0, 0.5, 0.5, t.column, t.row, t.width, t.height);
            // Transparent and no-data arrays are set only for tiles that list values.
            if (!t.transparent.empty())
                tile.transparent = OG3ValueArray{5, t.transparent};
            if (!t.noData.empty())
                tile.noData = OG3ValueArray{5, t.noData};
            // The embedded file holds the tile's own pixels at the tile's own level count.
            if (t.og2)
                tile.embeddedOG2 = seedOG2File(tile.image, t.levels);
            tiles.push_back(std::move(tile));
        }
        OG3MosaicOptions options;
        options.fileOrder = f.fileOrder;
        files.emplace_back(std::string(f.name) + ".og3", writeOG3Mosaic(tiles, options));
    }
    return files;
}

// Member order matters: file is declared before reader, so it is built first and reader can take
// file.get(); holder is declared last, so it is destroyed first.
struct ServedFile::Parts {
    explicit Parts(const std::vector<uint8_t>& bytes) : file(memoryStreamOf(bytes)), reader(file.get(), nullptr, 1) {}
    // The holder is detached before any member is destroyed, while the reader it was attached to
    // still exists.
    ~Parts() { holder.detach(); }
    std::unique_ptr<QVDynamicMemStream> file;
    OndrilImageReader reader;
    GuardedItemServerHolder holder;
};

ServedFile::ServedFile(const std::vector<uint8_t>& file) : parts_(std::make_unique<Parts>(file))
{
    // Attaching waits until Parts is fully constructed, so the reader and stream already exist.
    parts_->holder.attach(parts_->reader, false);
}

ServedFile::~ServedFile() = default;

bool ServedFile::serving() const
{
    // False when attaching gave the holder no server.
    return parts_->holder.hasServer();
}

bool ServedFile::item(const std::vector<uint8_t>& name, std::vector<uint8_t>& out)
{
    auto stream = memoryStreamOf({});
    static constexpr char SCHEMA[] = "schema";
    int status = 0;
    // sizeof SCHEMA - 1 is 6, leaving out the terminating null, so only the exact six bytes
    // "schema" ask for the schema; "schem" or "schemas" go to answer as request text.
    if (name.size() == sizeof SCHEMA - 1 && std::memcmp(name.data(), SCHEMA, name.size()) == 0) {
        status = parts_->holder.writeSchema(*stream);
    } else {
        auto text = memoryStreamOf(name);
        status = parts_->holder.answer(*text, *stream);
    }
    // out is filled even when the status is not zero, so a caller gets whatever was written.
    out = contentOf(*stream);
    return status == 0;
}

} // namespace QVFuzz
