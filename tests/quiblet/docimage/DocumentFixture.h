#pragma once
// Documents of OG3 files written by the test-only writer: the schema a server gives for a file,
// the client's pieces over it (reader, image info, decoder, document image) and decoding
// through them.
#include "format/container/ContainerItemServer.h"
#include "format/container/ImageContainer.h"
#include "format/og3/OG3ImageReader.h"
#include "quiblet/docimage/DocumentImage.h"
#include "quiblet/docimage/DocumentImageItem.h"
#include "quiblet/message/CompositeItemServer.h"
#include "quiblet/document/ChunkStream.h"
#include "quiblet/document/DocumentChunks.h"
#include "quiblet/document/DocumentReader.h"
#include "quiblet/client/QuibletSource.h"
#include "tests/format/og3/OG3MosaicFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace QuorvelTest {

using namespace Quorvel;

inline std::vector<uint8_t> bytesOf(const QVDynamicMemStream& stream)
{
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

inline std::unique_ptr<QVDynamicMemStream> emptyMemory()
{
    auto stream = std::make_unique<QVDynamicMemStream>();
    stream->initialize(4096);
    stream->open();
    return stream;
}

// The schema document a server gives for a container; with embedded images, the server has the
// message-list servers of the library for them.
inline std::vector<uint8_t> schemaOf(const std::vector<uint8_t>& container, bool embedded = false)
{
    auto file = memoryStreamOf(container);
    StreamImageContainer images(file.get(), true);
    EXPECT_EQ(images.open(), 0);
    ItemServerFactoryList factories;
    if (embedded)
        appendEmbeddedServerFactories(factories, 1);
    std::vector<uint8_t> schema;
    {
        ContainerItemServer server(&images, &factories);
        EXPECT_EQ(server.init(), 0);
        auto out = emptyMemory();
        EXPECT_EQ(server.writeSchemaDocument(*out), 0);
        schema = bytesOf(*out);
    }
    for (ItemServerFactory* factory : factories)
        delete factory;
    return schema;
}

// The server's answer to a request document, from a container item server over the file.
inline std::vector<uint8_t> serverAnswer(const std::vector<uint8_t>& file, const std::vector<uint8_t>& request)
{
    auto stream = memoryStreamOf(file);
    StreamImageContainer images(stream.get(), true);
    EXPECT_EQ(images.open(), 0);
    const ItemServerFactoryList none;
    ContainerItemServer server(&images, &none);
    EXPECT_EQ(server.init(), 0);
    auto asked = memoryStreamOf(request);
    auto out = emptyMemory();
    EXPECT_EQ(server.answerRequestDocument(*asked, *out), 0);
    return bytesOf(*out);
}

// The client's side of a one-image document.
struct ClientDocument {
    explicit ClientDocument(const std::vector<uint8_t>& schema, uint32_t capacity = 50000)
        : stream(memoryStreamOf(schema)), reader(stream.get()), info(&reader, 0)
    {
        status = reader.open();
        if (status == 0)
            status = info.open();
        if (status == 0) {
            decoder = std::make_unique<DocumentDecoder>(&info, 9973, capacity);
            status = decoder->open();
        }
        if (status == 0) {
            item = std::make_unique<DocumentImageItem>(decoder.get(), nullptr, nullptr);
            status = item->initialize();
        }
        if (status == 0)
            view = std::make_unique<OG3ImageReader>(&reader, &info, decoder.get(), item.get(), nullptr);
    }
    ~ClientDocument()
    {
        view.reset();
        item.reset();
        decoder.reset();
    }

    Decoded decode(const ImageRect& region, int level) { return decodeThrough(*view, region, level); }

    std::unique_ptr<QVDynamicMemStream> stream;
    DocumentReader reader;
    DocumentImageInfo info;
    std::unique_ptr<DocumentDecoder> decoder;
    std::unique_ptr<DocumentImageItem> item;
    std::unique_ptr<OG3ImageReader> view;
    int status = 0;
};

// The client's side of a document of several images: the mosaic's description, decoder and
// document image, and a reader over them.
struct ClientMosaic {
    explicit ClientMosaic(const std::vector<uint8_t>& schema, TileStageFactoryList factories = {},
                          uint32_t capacity = 50000)
        : stream(memoryStreamOf(schema)), reader(stream.get()), info(&reader, 0), factoryList(std::move(factories))
    {
        status = reader.open();
        if (status == 0)
            status = info.open();
        if (status == 0) {
            decoder = std::make_unique<DocumentCompositeDecoder>(&info, 9973, capacity);
            status = decoder->open();
        }
        if (status == 0) {
            image = std::make_unique<DocumentImage>(decoder.get(), factoryList, nullptr, nullptr);
            status = image->initialize();
        }
        if (status == 0)
            view = std::make_unique<OG3ImageReader>(&reader, &info, decoder.get(), image.get(), nullptr);
    }
    ~ClientMosaic()
    {
        view.reset();
        image.reset();
        decoder.reset();
    }

    Decoded decode(const ImageRect& region, int level, int32_t stripHeight = 128)
    {
        return decodeThrough(*view, region, level, stripHeight);
    }

    std::unique_ptr<QVDynamicMemStream> stream;
    DocumentReader reader;
    DocumentCompositeImageInfo info;
    TileStageFactoryList factoryList;
    std::unique_ptr<DocumentCompositeDecoder> decoder;
    std::unique_ptr<DocumentImage> image;
    std::unique_ptr<OG3ImageReader> view;
    int status = 0;
};

// Two OG3 tiles and two older-generation files of 1 to 3 levels, overlapping and leaving gaps:
// an 80 x 50 mosaic of three bands.
inline std::vector<uint8_t> mixedMosaic()
{
    struct Placed {
        TilePlacement placement;
        bool og2;
    };
    const Placed placed[] = {{{40, 30, 3, 0, 0}, false},
                             {{33, 30, 2, 40, 0}, true},
                             {{30, 21, 1, 20, 24}, true},
                             {{20, 20, 2, 60, 30}, false}};
    std::vector<OG3MosaicTile> tiles;
    for (size_t i = 0; i < std::size(placed); ++i) {
        OG3MosaicTile tile = mosaicTileOf(placed[i].placement, 3, 8, uint32_t(i + 5));
        tiles.push_back(placed[i].og2 ? embeddedAsOG2(std::move(tile), placed[i].placement.levels) : std::move(tile));
    }
    return writeOG3Mosaic(tiles);
}

// A region read through a source's own region read, in its reader's 8-bit format.
inline Decoded readThroughSource(QuibletSource& source, const ImageRect& region, int level)
{
    Decoded d;
    PixelProperties properties = *source.imageReader()->pixelProperties();
    d.width = int32_t(region.width());
    d.height = int32_t(region.height());
    d.bands = properties.samplesPerPixel();
    std::vector<uint8_t> memory(size_t(d.width) * d.height * d.bands);
    SceneBuffer buffer(properties, memory.data(), memory.size());
    buffer.setRegion(ImageRect(0, 0, 0, d.width - 1, d.height - 1, 0));
    EXPECT_EQ(source.readRegion(buffer, region, level), 0);
    d.samples.assign(memory.begin(), memory.end());
    return d;
}

// A direct decode of the file.
inline Decoded decodeFile(const std::vector<uint8_t>& container, const ImageRect& region, int level)
{
    auto stream = memoryStreamOf(container);
    OG3ImageReader reader(stream.get(), nullptr, true, 5);
    return decodeThrough(reader, region, level);
}

} // namespace QuorvelTest
