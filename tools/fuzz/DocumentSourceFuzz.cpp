// A schema document as a server would send it, built into a document source: one image or a
// mosaic with tiles of other kinds; then the requests for the whole image at its coarsest and
// finest levels, its completeness and a small decode of its corner. Images of more than 2^20
// pixels are only built.
#include "format/container/ContainerItemServer.h"
#include "format/container/ImageContainer.h"
#include "image/ImageReader.h"
#include "image/SceneBuffer.h"
#include "quiblet/client/DocumentSource.h"
#include "quiblet/message/CompositeItemServer.h"
#include "support/QVDynamicMemStream.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG2ImageWriter.h"
#include "tools/writers/OG3MosaicWriter.h"

#include <memory>

using namespace Quorvel;

namespace {

// 2^20 pixels, e.g. 1024 x 1024. A 1024 x 1025 image is built but gets no requests or decode.
constexpr int64_t kMaxPixels = int64_t(1) << 20;

// An empty growable memory stream, sized 4096 at first and opened, that takes written documents.
std::unique_ptr<QVDynamicMemStream> emptyMemory()
{
    auto stream = std::make_unique<QVDynamicMemStream>();
    stream->initialize(4096);
    stream->open();
    return stream;
}

// The schema a server with the library's embedded-image servers gives for a container.
std::vector<uint8_t> schemaOf(const std::vector<uint8_t>& container)
{
    auto file = memoryStreamOf(container);
    StreamImageContainer images(file.get(), true);
    if (images.open() != 0)
        return {};
    // The factories are filled here and deleted below, after the server's scope ends, so the
    // server never outlives the factories it was given.
    ItemServerFactoryList factories;
    appendEmbeddedServerFactories(factories, 1);
    std::vector<uint8_t> schema;
    {
        ContainerItemServer server(&images, &factories);
        auto out = emptyMemory();
        if (server.init() == 0 && server.writeSchemaDocument(*out) == 0)
            schema.assign(out->data(), out->data() + out->size());
    }
    for (ItemServerFactory* factory : factories)
        delete factory;
    return schema;
}

// Sample i is (i * 37) mod 251, so every value lies in 0..250 and fits 8 bits. For example, i = 7
// gives 259 mod 251 = 8.
OG3PixelImage pattern(uint32_t width, uint32_t height, int bands)
{
    OG3PixelImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    for (size_t i = 0; i < size_t(width) * height * size_t(bands); ++i)
        image.samples.push_back(uint16_t((i * 37) % 251));
    return image;
}

// An OG3 tile beside an older-generation file.
std::vector<uint8_t> mixedMosaic()
{
    // Two 24 x 16 tiles sit side by side on a grid whose pixel (0, 0) is at world (100, 200), tile
    // 0 at column 0 and tile 1 at column 24.
    std::vector<OG3MosaicTile> tiles(2);
    for (int i = 0; i < 2; ++i) {
        tiles[size_t(i)].image = pattern(24, 16, 3);
        tiles[size_t(i)].options.levels = 2;
        tiles[size_t(i)].options.blockSize = 8;
        tiles[size_t(i)].options.imageIndex = i;
        tiles[size_t(i)].geo = placeInGrid(100.0, 200.0, 1.0, 1.0, 24 * i, 0, 24, 16);
    }
    OG2WriteOptions options;
    options.levels = 2;
    options.blockWidth = options.blockHeight = 16;
    options.chunkWidth = options.chunkHeight = 8;
    // Tile 1 also carries an older-generation encoding of its own pixels in embeddedOG2.
    tiles[1].embeddedOG2 = writeOG2File(tiles[1].image, options);
    return writeOG3Mosaic(tiles);
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    for (const auto& [name, bytes] : QVFuzz::og3SeedFiles()) {
        const std::vector<uint8_t> schema = schemaOf(bytes);
        if (!schema.empty())
            seeds.add(name + ".schema", schema);
    }
    seeds.add("mixed-mosaic.schema", schemaOf(mixedMosaic()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto stream = memoryStreamOf(std::vector<uint8_t>(data, data + size));
    DocumentSource source;
    // A schema that does not build ends the run.
    if (source.build(*stream, 5000, 97) != 0)
        return 0;
    ImageReader* reader = source.imageReader();
    const int32_t width = reader->width(), height = reader->height();
    // Also rejects empty or negative sizes. The product is taken in 64 bits, so large sides cannot
    // overflow int.
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels)
        return 0;
    const ImageRect whole(0, 0, 0, width - 1, height - 1, 0);
    // Only level 0 and the value levelCount() returns are tried. The written requests and the
    // needed flag are discarded, since only that writing them returns matters.
    for (int level : {0, reader->levelCount()}) {
        bool needed = false;
        auto header = emptyMemory();
        source.writeLevelRequest(*header, whole, level, needed);
        auto region = emptyMemory();
        source.writeRegionRequest(*region, whole, level, needed);
        source.isComplete(whole, level);
    }
    const PixelProperties format = *reader->pixelProperties();
    // The corner decode is capped at 16 x 16, so a 10 x 40 image decodes 10 x 16.
    const int32_t w = std::min(width, 16), h = std::min(height, 16);
    // Bytes are width times height times samples times bytes per sample, e.g. 16 * 16 * 3 * 1 =
    // 768 for 8-bit RGB.
    std::vector<uint8_t> memory(size_t(w) * size_t(h) * size_t(format.samplesPerPixel()) *
                                size_t(format.bytesPerSample()));
    SceneBuffer buffer(format, memory.data(), memory.size());
    buffer.setRegion(ImageRect(0, 0, 0, w - 1, h - 1, 0));
    // Level 0 is read into the buffer whose region matches the request, and the result is not
    // checked.
    source.readRegion(buffer, ImageRect(0, 0, 0, w - 1, h - 1, 0), 0);
    return 0;
}
