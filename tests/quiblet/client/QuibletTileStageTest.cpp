// Tiles of a document that are older-generation images served as message lists: the stage is
// made from the schema the document holds for the tile, describes the image as the file does,
// requests through its own message-list source and, once answered, gives the strips the file's
// own tile stage gives; a strip that fails leaves the document's image to the next reader.
#include "quiblet/client/QuibletTileStage.h"

#include "format/og2/OG2ImageReader.h"
#include "format/og2/OG2Status.h"
#include "quiblet/client/MessageListSource.h"
#include "quiblet/client/QuibletDocumentImage.h"
#include "quiblet/message/SingleImageItemServer.h"
#include "tests/format/og2/OG2TestSupport.h"
#include "tests/quiblet/docimage/DocumentFixture.h"
#include "tools/writers/MetadataBlockWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// An OG3 tile and, to its right, an older-generation file of two levels: image 1.
std::vector<uint8_t> mosaicWithFile()
{
    std::vector<OG3MosaicTile> tiles;
    tiles.push_back(mosaicTileOf(TilePlacement{24, 16, 2, 0, 0}, 3, 8, 3));
    tiles.push_back(embeddedAsOG2(mosaicTileOf(TilePlacement{37, 70, 2, 24, 0}, 3, 8, 4), 2));
    return writeOG3Mosaic(tiles);
}

// The schema of the mosaic read into a document reader, and the file's own server and stage
// for image 1.
struct TileFixture {
    explicit TileFixture(std::vector<uint8_t> mosaic = mosaicWithFile())
        : file(std::move(mosaic)), schema(schemaOf(file, true)), schemaStream(memoryStreamOf(schema)),
          reader(schemaStream.get()), fileStream(memoryStreamOf(file)), images(fileStream.get(), true),
          server(&images, 1, 1)
    {
        EXPECT_EQ(reader.open(), 0);
        EXPECT_EQ(images.open(), 0);
        EXPECT_EQ(server.open(), 0);
        OG2TileStageFactory fileFactory(true, QuibletTileStageFactory::kStripHeight);
        fileStage.reset(fileFactory.create(&images, 1));
    }

    // The stage's request for the rectangle, answered by the file's server and applied.
    void fetch(QuibletTileStage& stage, const RegionRect& rect, int8_t level)
    {
        auto request = emptyMemory();
        bool needed = false;
        ASSERT_EQ(stage.writeRegionRequest(rect, level, *request, needed), 0);
        ASSERT_TRUE(needed);
        request->seek(0, QV_SEEK_BEG);
        auto answer = emptyMemory();
        ASSERT_EQ(server.answer(*request, *answer), 0);
        request->seek(0, QV_SEEK_BEG);
        answer->seek(0, QV_SEEK_BEG);
        ASSERT_EQ(stage.applyResponse(*request, *answer), 0);
    }

    std::vector<uint8_t> file, schema;
    std::unique_ptr<QVDynamicMemStream> schemaStream;
    DocumentReader reader;
    std::unique_ptr<QVDynamicMemStream> fileStream;
    StreamImageContainer images;
    EmbeddedImageItemServer server;
    std::unique_ptr<ImageStage> fileStage;
};

// Every strip of a request, packed one after the other.
std::vector<uint8_t> allStrips(ImageStage& stage, const RegionRect& region, int8_t level, int& strips)
{
    std::vector<uint8_t> out;
    strips = 0;
    EXPECT_EQ(stage.setRequest(region, level), 0);
    EXPECT_EQ(stage.begin(), 0);
    while (stage.hasMoreStrips()) {
        RegionRect rect;
        const uint8_t* data = nullptr;
        int64_t bytes = 0;
        EXPECT_EQ(stage.readStrip(rect, data, bytes), 0);
        const int64_t used = rect.width() * rect.height() * stage.bandCount() * stage.bytesPerSample();
        EXPECT_GE(bytes, used);
        out.insert(out.end(), data, data + used);
        ++strips;
    }
    EXPECT_EQ(stage.end(), 0);
    return out;
}

using QuibletTileStageTest = ConverterScope;

TEST_F(QuibletTileStageTest, TheStageDescribesTheImageAsTheFileDoes)
{
    TileFixture f;
    ASSERT_NE(f.fileStage, nullptr);
    QuibletTileStageFactory factory;
    EXPECT_EQ(factory.tileKind(), 3);
    std::unique_ptr<ImageStage> stage(factory.create(&f.reader, 1));
    ASSERT_NE(stage, nullptr);
    ImageStage& file = *f.fileStage;
    EXPECT_EQ(stage->width(), 37);
    EXPECT_EQ(stage->height(), 70);
    EXPECT_EQ(stage->bandCount(), 3);
    EXPECT_EQ(stage->bytesPerSample(), 1);
    EXPECT_EQ(stage->levelCount(), file.levelCount());
    EXPECT_TRUE(stage->hasGeoreference());
    EXPECT_FALSE(stage->hasTransparentValue());
    EXPECT_FALSE(stage->hasNoDataValue());
    for (auto get : {&ImageStage::xResolution, &ImageStage::yResolution, &ImageStage::xOrigin, &ImageStage::yOrigin,
                     &ImageStage::xEnd, &ImageStage::yEnd, &ImageStage::worldWidth, &ImageStage::worldHeight})
        EXPECT_EQ(((*stage).*get)(), (file.*get)());
    EXPECT_EQ(stage->xEnd(), stage->xOrigin() + std::fabs(stage->xResolution()) * 36);
}

TEST_F(QuibletTileStageTest, TilesWithoutAReadableSchemaGiveNoStage)
{
    TileFixture f;
    QuibletTileStageFactory factory;
    // Image 0 is an OG3 tile; image 7 does not exist; a file container is no document.
    EXPECT_EQ(factory.create(&f.reader, 0), nullptr);
    EXPECT_EQ(factory.create(&f.reader, 7), nullptr);
    EXPECT_EQ(factory.create(&f.reader, -1), nullptr);
    EXPECT_EQ(factory.create(&f.images, 1), nullptr);
    EXPECT_EQ(factory.create(nullptr, 1), nullptr);

    auto document = emptyMemory();
    {
        ChunkWriter writer(document.get());
        ASSERT_EQ(writer.begin(), 0);
        VersionChunk version;
        ASSERT_EQ(writer.writeChunk(version), 0);
        auto garbage = memoryStreamOf({'q', 'u', 'i', 'b', 'l', 'x', 't', 0, 1, 2});
        ImageSchemaChunk chunk(0, garbage.get());
        ASSERT_EQ(writer.writeChunk(chunk), 0);
        ASSERT_EQ(writer.finish(), 0);
    }
    document->seek(0, QV_SEEK_BEG);
    DocumentReader reader(document.get());
    ASSERT_EQ(reader.open(), 0);
    ASSERT_NE(reader.blobStream(0), nullptr);
    EXPECT_EQ(factory.create(&reader, 0), nullptr);
}

TEST_F(QuibletTileStageTest, RequestsAnswersAndStripsThroughItsOwnSource)
{
    TileFixture f;
    QuibletTileStageFactory factory;
    std::unique_ptr<ImageStage> made(factory.create(&f.reader, 1));
    auto* stage = dynamic_cast<QuibletTileStage*>(made.get());
    ASSERT_NE(stage, nullptr);
    const RegionRect whole{0, 0, 36, 69};

    // A message list needs nothing before its region data.
    auto level = emptyMemory();
    bool needed = true;
    ASSERT_EQ(stage->writeLevelRequest(whole, 0, *level, needed), 0);
    EXPECT_FALSE(needed);
    EXPECT_EQ(level->size(), 0);
    auto out = emptyMemory();
    EXPECT_EQ(stage->writeRegionRequest(RegionRect{5, 5, 3, 9}, 0, *out, needed), 6002);
    EXPECT_EQ(stage->writeLevelRequest(RegionRect{5, 5, 9, 3}, 0, *out, needed), 6002);
    EXPECT_FALSE(stage->isComplete(RegionRect{5, 5, 3, 9}, 0));

    EXPECT_FALSE(stage->isComplete(whole, 0));
    f.fetch(*stage, whole, 0);
    EXPECT_TRUE(stage->isComplete(whole, 0));
    EXPECT_TRUE(stage->isComplete(RegionRect{0, 0, 9, 9}, 1));
    auto nothing = emptyMemory();
    ASSERT_EQ(stage->writeRegionRequest(whole, 0, *nothing, needed), 0);
    EXPECT_FALSE(needed);

    // 70 rows in strips of 32: three strips, as the file's own stage gives them.
    for (int8_t l = 0; l <= 2; ++l) {
        SCOPED_TRACE(int(l));
        const RegionRect region{0, 0, shiftCeil(37, l) - 1, shiftCeil(70, l) - 1};
        int strips = 0, fileStrips = 0;
        const std::vector<uint8_t> mine = allStrips(*stage, region, l, strips);
        EXPECT_EQ(mine, allStrips(*f.fileStage, region, l, fileStrips));
        EXPECT_EQ(strips, fileStrips);
        if (l == 0) {
            EXPECT_EQ(strips, 3);
        }
    }
    int strips = 0, fileStrips = 0;
    EXPECT_EQ(allStrips(*stage, RegionRect{7, 20, 30, 60}, 0, strips),
              allStrips(*f.fileStage, RegionRect{7, 20, 30, 60}, 0, fileStrips));

    // An answer that is no message list is refused, and nothing held is lost.
    auto request = emptyMemory();
    auto damaged = memoryStreamOf({0xFF, 0x07, 1, 2, 3});
    EXPECT_NE(stage->applyResponse(*request, *damaged), 0);
    EXPECT_TRUE(stage->isComplete(whole, 0));
}

// Two bands have no strip layout: a scene buffer would write three samples a pixel into strips
// of two. Such a tile gets no stage, though its schema reads.
TEST_F(QuibletTileStageTest, TwoBandTilesGiveNoStage)
{
    OG3MosaicTile tile = mosaicTileOf(TilePlacement{20, 12, 1, 0, 0}, 1, 8, 3);
    tile.image.bands = 2;
    tile.image.samples.resize(size_t(20) * 12 * 2);
    for (size_t i = 0; i < tile.image.samples.size(); ++i)
        tile.image.samples[i] = uint16_t(i % 200);
    OG2WriteOptions options;
    options.levels = 1;
    options.blockWidth = options.blockHeight = 16;
    options.chunkWidth = options.chunkHeight = 8;
    options.extraTags = [](MetadataBlockWriter& tags) {
        tags.numbers("IMAGE::COLOR_SCHEME", METADATA_UINT32, {}, {COLOR_SPACE_GRAY});
    };
    tile.embeddedOG2 = writeOG2File(tile.image, options);
    std::vector<OG3MosaicTile> tiles;
    tiles.push_back(mosaicTileOf(TilePlacement{20, 12, 1, 20, 0}, 1, 8, 4));
    tiles.push_back(std::move(tile));
    const std::vector<uint8_t> schema = schemaOf(writeOG3Mosaic(tiles), true);
    auto stream = memoryStreamOf(schema);
    DocumentReader reader(stream.get());
    ASSERT_EQ(reader.open(), 0);
    ASSERT_NE(reader.blobStream(1), nullptr);

    MessageListSource source;
    ASSERT_EQ(source.parse(*reader.blobStream(1), QuibletTileStageFactory::kCacheCapacity,
                           QuibletTileStageFactory::kNoByteLimit),
              0);
    EXPECT_EQ(source.imageReader()->bandCount(), 2);
    QuibletTileStageFactory factory;
    EXPECT_EQ(factory.create(&reader, 1), nullptr);
}

using QuibletTileStageThreads = ConverterScope;

// A strip that fails on a damaged chunk gives the document's image back, though the thread it
// failed on goes on: another thread then reads the tile, and gets what a stage that never
// failed gives. (Should the image stay locked, the waiting thread is freed after a while so
// that the test ends.)
TEST_F(QuibletTileStageThreads, AFailedStripLeavesTheImageToTheNextThread)
{
    std::vector<OG3MosaicTile> tiles;
    tiles.push_back(mosaicTileOf(TilePlacement{24, 16, 2, 0, 0}, 3, 8, 3));
    tiles.push_back(embeddedAsOG2(mosaicTileOf(TilePlacement{64, 64, 1, 24, 0}, 3, 8, 4), 1, 32, 16));
    tiles.back().embeddedOG2 = withLastChunkDamaged(tiles.back().embeddedOG2, 0);
    TileFixture f(writeOG3Mosaic(tiles));
    QuibletTileStageFactory factory;
    const RegionRect whole{0, 0, 63, 63}, top{0, 0, 63, 15};

    std::unique_ptr<ImageStage> madeFresh(factory.create(&f.reader, 1));
    auto* fresh = dynamic_cast<QuibletTileStage*>(madeFresh.get());
    ASSERT_NE(fresh, nullptr);
    f.fetch(*fresh, whole, 0);
    int strips = 0;
    const std::vector<uint8_t> expected = allStrips(*fresh, top, 0, strips);

    std::unique_ptr<ImageStage> made(factory.create(&f.reader, 1));
    auto* stage = dynamic_cast<QuibletTileStage*>(made.get());
    ASSERT_NE(stage, nullptr);
    f.fetch(*stage, whole, 0);
    ASSERT_EQ(stage->setRequest(whole, 0), 0);
    ASSERT_EQ(stage->begin(), 0);
    RegionRect rect;
    const uint8_t* data = nullptr;
    int64_t bytes = 0;
    EXPECT_EQ(thrownCode([&] { stage->readStrip(rect, data, bytes); }), OG2_STS_CHUNK_MARKER);

    std::promise<std::vector<uint8_t>> read;
    std::future<std::vector<uint8_t>> result = read.get_future();
    std::thread other([&] {
        int otherStrips = 0;
        read.set_value(allStrips(*stage, top, 0, otherStrips));
    });
    if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "the other thread still waits for the document's image";
        stage->source().documentImage()->unlock();
    }
    other.join();
    EXPECT_EQ(result.get(), expected);
}

} // namespace
