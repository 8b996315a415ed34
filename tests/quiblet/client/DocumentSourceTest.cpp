// The source of a chunked document: built over one image or a mosaic, failures while building
// reported as statuses, requests and answers through a container item server until regions are
// complete, the completeness threshold, saving and loading.
#include "quiblet/client/DocumentSource.h"

#include "format/OndrilImageReader.h"
#include "image/ImageReader.h"
#include "quiblet/docimage/DocumentImageBase.h"
#include "tests/common/FaultyStream.h"
#include "tests/quiblet/docimage/DocumentFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// A stream whose reads throw what no status describes.
class ThrowingStream : public FaultyStream {
public:
    using FaultyStream::FaultyStream;
    uint32_t read(void*, uint32_t) override { throw std::runtime_error("unreadable"); }
};

// A container item server over a file, answering in the same process.
class Server {
public:
    explicit Server(const std::vector<uint8_t>& file)
        : stream_(memoryStreamOf(file)), images_(stream_.get(), true)
    {
        EXPECT_EQ(images_.open(), 0);
        appendEmbeddedServerFactories(factories_, 1);
        server_ = std::make_unique<ContainerItemServer>(&images_, &factories_);
        EXPECT_EQ(server_->init(), 0);
    }
    std::vector<uint8_t> schema()
    {
        auto out = emptyMemory();
        EXPECT_EQ(server_->writeSchemaDocument(*out), 0);
        return bytesOf(*out);
    }
    std::unique_ptr<QVDynamicMemStream> answer(QVDynamicMemStream& request)
    {
        request.seek(0, QV_SEEK_BEG);
        auto out = emptyMemory();
        EXPECT_EQ(server_->answerRequestDocument(request, *out), 0);
        request.seek(0, QV_SEEK_BEG);
        out->seek(0, QV_SEEK_BEG);
        return out;
    }

    ~Server()
    {
        server_.reset();
        for (ItemServerFactory* factory : factories_)
            delete factory;
    }

private:
    std::unique_ptr<QVDynamicMemStream> stream_;
    StreamImageContainer images_;
    ItemServerFactoryList factories_;
    std::unique_ptr<ContainerItemServer> server_;
};

struct BuiltSource {
    explicit BuiltSource(const std::vector<uint8_t>& schema) : stream(memoryStreamOf(schema))
    {
        status = source.build(*stream, 50000, 9973);
    }
    std::unique_ptr<QVDynamicMemStream> stream;
    DocumentSource source;
    int status = 0;
};

// One level request and one region request for the rectangle, answered and applied; the
// requests that asked for anything, one after the other (none: nothing was asked).
std::vector<uint8_t> round(DocumentSource& source, Server& server, const ImageRect& rect, int level)
{
    std::vector<uint8_t> asked;
    for (bool region : {false, true}) {
        auto request = emptyMemory();
        bool needed = false;
        const int status = region ? source.writeRegionRequest(*request, rect, level, needed)
                                  : source.writeLevelRequest(*request, rect, level, needed);
        EXPECT_EQ(status, 0);
        if (!needed)
            continue;
        const std::vector<uint8_t> bytes = bytesOf(*request);
        asked.insert(asked.end(), bytes.begin(), bytes.end());
        auto answer = server.answer(*request);
        EXPECT_EQ(source.applyResponse(*request, *answer), 0);
    }
    return asked;
}

// Rounds until the source says the rectangle is complete; false when a round asks for nothing
// first, or after a bound.
bool fetchUntilComplete(DocumentSource& source, Server& server, const ImageRect& rect, int level)
{
    for (int i = 0; i < 16; ++i) {
        const bool asked = !round(source, server, rect, level).empty();
        if (source.isComplete(rect, level))
            return true;
        if (!asked)
            return false;
    }
    return false;
}

// The request budget the Quiblet decoder gives a chunked document.
constexpr int32_t kDecoderBudget = 768;

// Rounds as the client's worker makes them while a region is incomplete. The rounds it took to
// complete the region; 0 when one asks for nothing, or for nothing it had not asked before,
// while the region is still incomplete.
int passesUntilComplete(DocumentSource& source, Server& server, const ImageRect& rect, int level)
{
    std::set<std::vector<uint8_t>> asked;
    for (int pass = 1; pass <= 500; ++pass) {
        const std::vector<uint8_t> requests = round(source, server, rect, level);
        if (requests.empty() || !asked.insert(requests).second)
            return 0;
        if (source.isComplete(rect, level))
            return pass;
    }
    return 0;
}

Decoded readFile(const std::vector<uint8_t>& file, const ImageRect& region, int level)
{
    auto stream = memoryStreamOf(file);
    OndrilImageReader reader(stream.get(), nullptr, 1);
    return decodeThrough(reader, region, level);
}

WrittenImage testImage(uint32_t width, uint32_t height, int bands, int levels, int blockSize)
{
    OG3WriteOptions options;
    options.levels = levels;
    options.blockSize = blockSize;
    return writeTestImage(width, height, bands, options);
}

class DocumentSourceTest : public ConverterScope {};

TEST_F(DocumentSourceTest, OneImageArrivesAndDecodesAsTheFile)
{
    const WrittenImage w = testImage(50, 40, 3, 2, 16);
    Server server(w.bytes);
    BuiltSource built(server.schema());
    ASSERT_EQ(built.status, 0);
    DocumentSource& source = built.source;
    ASSERT_NE(source.documentSide(), nullptr);
    EXPECT_EQ(source.imageReader()->width(), 50);
    const ImageRect whole(0, 0, 0, 49, 39, 0);
    // Before any answer nothing is complete.
    EXPECT_FALSE(source.isComplete(whole, 0));
    ASSERT_TRUE(fetchUntilComplete(source, server, whole, 0));
    for (int level = 0; level <= 2; ++level) {
        const ImageRect all(0, 0, 0, shiftCeil(50, level) - 1, shiftCeil(40, level) - 1, 0);
        EXPECT_EQ(readThroughSource(source, all, level).samples, readFile(w.bytes, all, level).samples) << level;
    }
    // Rectangles reaching past the image are clipped to it.
    bool needed = true;
    auto request = emptyMemory();
    ASSERT_EQ(source.writeRegionRequest(*request, ImageRect(-10, -10, 0, 500, 500, 0), 0, needed), 0);
    EXPECT_FALSE(needed);
    EXPECT_TRUE(source.isComplete(ImageRect(40, 30, 0, 80, 80, 0), 0));
    EXPECT_FALSE(source.isComplete(whole, 300));

    // What the source holds, saved and loaded into a new one, needs no server.
    auto saved = emptyMemory();
    ASSERT_EQ(source.save(*saved), 0);
    BuiltSource again(server.schema());
    ASSERT_EQ(again.status, 0);
    saved->seek(0, QV_SEEK_BEG);
    ASSERT_EQ(again.source.load(*saved), 0);
    EXPECT_EQ(readThroughSource(again.source, whole, 0).samples, readFile(w.bytes, whole, 0).samples);
}

TEST_F(DocumentSourceTest, AMosaicArrivesAndDecodesAcrossItsTileBorders)
{
    const WrittenMosaic m = writeMosaic({{40, 30, 3, 100, 200}, {33, 30, 2, 140, 200}, {30, 20, 1, 120, 225}}, 1);
    Server server(m.bytes);
    BuiltSource built(server.schema());
    ASSERT_EQ(built.status, 0);
    DocumentSource& source = built.source;
    EXPECT_EQ(source.imageReader()->width(), m.width);
    const ImageRect borders(30, 15, 0, 55, 40, 0);
    ASSERT_TRUE(fetchUntilComplete(source, server, borders, 0));
    EXPECT_EQ(readThroughSource(source, borders, 0).samples, readFile(m.bytes, borders, 0).samples);
    const ImageRect coarse(0, 0, 0, shiftCeil(m.width, 3) - 1, shiftCeil(m.height, 3) - 1, 0);
    ASSERT_TRUE(fetchUntilComplete(source, server, coarse, 3));
    EXPECT_EQ(readThroughSource(source, coarse, 3).samples, readFile(m.bytes, coarse, 3).samples);
}

TEST_F(DocumentSourceTest, FailuresWhileBuildingAreStatuses)
{
    const WrittenImage w = testImage(16, 16, 1, 1, 8);
    const std::vector<uint8_t> schema = schemaOf(w.bytes);
    {
        ThrowingStream throwing(schema);
        throwing.open();
        DocumentSource source;
        EXPECT_EQ(source.build(throwing, 50000, 9973), 32004);
        EXPECT_EQ(source.documentSide(), nullptr);
        bool needed = false;
        auto out = emptyMemory();
        EXPECT_NE(source.writeLevelRequest(*out, ImageRect(0, 0, 0, 15, 15, 0), 0, needed), 0);
        EXPECT_FALSE(source.isComplete(ImageRect(0, 0, 0, 15, 15, 0), 0));
    }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } damaged[] = {
        {"cut short", std::vector<uint8_t>(schema.begin(), schema.begin() + 30)},
        {"no document", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"nothing", {}},
    };
    for (const auto& d : damaged) {
        BuiltSource built(d.bytes);
        EXPECT_NE(built.status, 0) << d.name;
    }
    BuiltSource twice(schema);
    ASSERT_EQ(twice.status, 0);
    EXPECT_NE(twice.source.build(*twice.stream, 50000, 9973), 0);
}

TEST_F(DocumentSourceTest, TheThresholdStopsRequestsOnceEnoughDataIsHeld)
{
    const WrittenImage w = testImage(64, 48, 3, 2, 16);
    Server server(w.bytes);
    BuiltSource built(server.schema());
    ASSERT_EQ(built.status, 0);
    DocumentSource& source = built.source;
    const ImageRect whole(0, 0, 0, 63, 47, 0);

    EXPECT_EQ(source.completeness(), 1.0f);
    for (float refused : {0.0f, -0.5f, 1.5f}) {
        EXPECT_FALSE(source.setCompleteness(refused));
        EXPECT_EQ(source.completeness(), 1.0f);
    }
    ASSERT_TRUE(source.setCompleteness(1.0f));

    // Lengths first: every segment is of known length and none is held.
    auto header = emptyMemory();
    bool needed = false;
    ASSERT_EQ(source.writeLevelRequest(*header, whole, 0, needed), 0);
    ASSERT_TRUE(needed);
    ASSERT_EQ(source.applyResponse(*header, *server.answer(*header)), 0);
    bool complete = false;
    uint32_t lengths = 0, held = 0, lengthBytes = 0, heldBytes = 0;
    ASSERT_EQ(source.documentSide()->measureRegion(RegionRect{0, 0, 63, 47}, 0, complete, lengths, held,
                                                   lengthBytes, heldBytes),
              0);
    ASSERT_GT(lengths, 4u);
    EXPECT_FALSE(source.isComplete(whole, 0));

    // Data requests limited in size until at least half the segments are held.
    ASSERT_TRUE(source.documentSide()->setTargetSize(lengthBytes / 8 + 1));
    for (int i = 0; i < 64 && held * 2 < lengths; ++i) {
        auto data = emptyMemory();
        ASSERT_EQ(source.writeRegionRequest(*data, whole, 0, needed), 0);
        ASSERT_TRUE(needed);
        ASSERT_EQ(source.applyResponse(*data, *server.answer(*data)), 0);
        ASSERT_EQ(source.documentSide()->measureRegion(RegionRect{0, 0, 63, 47}, 0, complete, lengths, held,
                                                       lengthBytes, heldBytes),
                  0);
    }
    ASSERT_GE(held * 2, lengths);
    ASSERT_LT(held, lengths);
    EXPECT_FALSE(source.isComplete(whole, 0));
    auto more = emptyMemory();
    ASSERT_EQ(source.writeRegionRequest(*more, whole, 0, needed), 0);
    EXPECT_TRUE(needed);

    ASSERT_TRUE(source.setCompleteness(0.5f));
    EXPECT_TRUE(source.isComplete(whole, 0));
    auto none = emptyMemory();
    needed = true;
    ASSERT_EQ(source.writeRegionRequest(*none, whole, 0, needed), 0);
    EXPECT_FALSE(needed);
    EXPECT_EQ(none->size(), 0);
}

TEST_F(DocumentSourceTest, ARegionOfKnownEmptyBlocksIsComplete)
{
    // An image without a single coded block: once the server said so there is nothing to fetch.
    OG3WriteOptions options;
    options.levels = 1;
    options.blockSize = 8;
    OG3PixelImage image;
    image.width = 24;
    image.height = 16;
    image.bands = 1;
    image.samples.assign(24 * 16, 0);
    const std::vector<uint8_t> file = og3ContainerOfPackets(og3WriterRecord(image, options), {}, options);
    Server server(file);
    BuiltSource built(server.schema());
    ASSERT_EQ(built.status, 0);
    const ImageRect whole(0, 0, 0, 23, 15, 0);
    EXPECT_FALSE(built.source.isComplete(whole, 0));
    ASSERT_TRUE(fetchUntilComplete(built.source, server, whole, 0));
    bool complete = false;
    uint32_t counts[4] = {9, 9, 9, 9};
    ASSERT_EQ(built.source.documentSide()->measureRegion(RegionRect{0, 0, 23, 15}, 0, complete, counts[0], counts[1],
                                                         counts[2], counts[3]),
              0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(readThroughSource(built.source, whole, 0).samples, readFile(file, whole, 0).samples);
}

// Older-generation files among the OG3 tiles: each is fetched as message lists inside the
// document's requests, and the mosaic decodes as the file does across its tile borders.
TEST_F(DocumentSourceTest, AMosaicWithEmbeddedFilesArrivesAndDecodesAsTheFile)
{
    const std::vector<uint8_t> file = mixedMosaic();
    Server server(file);
    BuiltSource built(server.schema());
    ASSERT_EQ(built.status, 0);
    DocumentSource& source = built.source;
    ASSERT_EQ(source.imageReader()->width(), 80);
    ASSERT_EQ(source.imageReader()->height(), 50);
    const ImageRect regions[] = {
        ImageRect(30, 20, 0, 49, 34, 0),   // across all four tiles
        ImageRect(50, 0, 0, 72, 29, 0),    // the second file alone
    };
    for (const ImageRect& region : regions) {
        EXPECT_FALSE(source.isComplete(region, 0));
        EXPECT_NE(readThroughSource(source, region, 0).samples, readFile(file, region, 0).samples);
        ASSERT_TRUE(fetchUntilComplete(source, server, region, 0));
        EXPECT_EQ(readThroughSource(source, region, 0).samples, readFile(file, region, 0).samples);
    }
    for (int level : {2, 1, 0, -1}) {
        SCOPED_TRACE(level);
        const ImageRect all(0, 0, 0, shiftCeil(80, level) - 1, shiftCeil(50, level) - 1, 0);
        ASSERT_TRUE(fetchUntilComplete(source, server, all, level));
        EXPECT_EQ(readThroughSource(source, all, level).samples, readFile(file, all, level).samples);
    }
}

// A region whose runs of lengths and of data take several requests under the decoder's budget:
// each pass asks for what is still missing, not the same again.
TEST_F(DocumentSourceTest, UnderTheRequestBudgetALargeRegionIsAskedForAcrossPasses)
{
    const WrittenImage w = testImage(320, 320, 3, 3, 4);
    Server server(w.bytes);
    BuiltSource built(server.schema());
    ASSERT_EQ(built.status, 0);
    DocumentSource& source = built.source;
    ASSERT_TRUE(source.documentSide()->setRequestBudget(kDecoderBudget));
    const ImageRect region(30, 30, 0, 289, 289, 0);
    auto header = emptyMemory();
    bool needed = false;
    ASSERT_EQ(source.writeLevelRequest(*header, region, 0, needed), 0);
    ASSERT_TRUE(needed);
    // The first header request is cut to the budget: the region's lengths take several.
    EXPECT_LE(header->size(), kDecoderBudget + 16);
    ASSERT_EQ(source.applyResponse(*header, *server.answer(*header)), 0);
    auto second = emptyMemory();
    ASSERT_EQ(source.writeLevelRequest(*second, region, 0, needed), 0);
    EXPECT_TRUE(needed);
    EXPECT_GT(passesUntilComplete(source, server, region, 0), 1);
    EXPECT_EQ(readThroughSource(source, region, 0).samples, readFile(w.bytes, region, 0).samples);
}

// Under the decoder's request budget the OG3 tiles' requests fill every document, an embedded
// file's request does not fit beside them or even alone, and in a mosaic of many tiles the
// chunks of those already complete come before the rest: each pass still asks for something
// new until the region is complete, whole mosaic or one embedded tile.
TEST_F(DocumentSourceTest, UnderTheRequestBudgetEveryPassAsksUntilAMosaicIsComplete)
{
    const std::vector<uint8_t> quartered = quarteredMosaic(200, 125, 3);
    std::vector<TilePlacement> grid;
    for (int i = 0; i < 144; ++i)
        grid.push_back({16, 16, 1, 16 * (i % 12), 16 * (i / 12)});
    const std::vector<uint8_t> manyTiles = writeMosaic(grid, 1).bytes;
    const struct {
        const char* name;
        const std::vector<uint8_t>& file;
        ImageRect region;
        int level;
    } cases[] = {
        {"the whole mosaic", quartered, ImageRect(0, 0, 0, 399, 249, 0), 0},
        {"the whole mosaic magnified", quartered, ImageRect(0, 0, 0, 799, 499, 0), -1},
        {"an embedded tile", quartered, ImageRect(200, 0, 0, 399, 124, 0), 0},
        {"half an embedded tile", quartered, ImageRect(0, 125, 0, 99, 249, 0), 0},
        {"the other half and an OG3 tile's edge", quartered, ImageRect(100, 125, 0, 210, 249, 0), 0},
        {"144 tiles", manyTiles, ImageRect(0, 0, 0, 191, 191, 0), 0},
        {"144 tiles reduced", manyTiles, ImageRect(0, 0, 0, 95, 95, 0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(c.file);
        BuiltSource built(server.schema());
        ASSERT_EQ(built.status, 0);
        ASSERT_TRUE(built.source.documentSide()->setRequestBudget(kDecoderBudget));
        EXPECT_GT(passesUntilComplete(built.source, server, c.region, c.level), 0);
        EXPECT_EQ(readThroughSource(built.source, c.region, c.level).samples,
                  readFile(c.file, c.region, c.level).samples);
    }
}

} // namespace

// A mosaic schema (found by fuzzing) whose tile claims an image of billions of one-pixel code
// blocks: every request walks all blocks, so such a tile is refused instead of keeping the
// request busy for minutes.
TEST_F(DocumentSourceTest, AnImageOfMoreCodeBlocksThanAnyDocumentIsRefused)
{
    const std::vector<uint8_t> schema = {
        0x65, 0x6f, 0x6e, 0x64, 0x00, 0x00, 0x02, 0x34, 0x01, 0x40, 0x03, 0x00, 0x00, 0x00, 0x08, 0x6f,
        0x6e, 0x64, 0x72, 0x03, 0x00, 0x1a, 0x71, 0x01, 0x40, 0x05, 0x00, 0x00, 0x00, 0x32, 0x01, 0x03,
        0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
        0x00, 0x00, 0x22, 0x18, 0x00, 0x02, 0x00, 0x10, 0x02, 0x00, 0x03, 0x20, 0x00, 0x08, 0x08, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x0a, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x01, 0x40, 0x05, 0x00, 0x00, 0x00, 0x40, 0x02, 0x43, 0x03, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff,
        0xff, 0xff, 0x00, 0x00, 0x00, 0x31, 0x01, 0x40, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
        0x69, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x5e, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
        0x67, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f,
        0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x60, 0x0b, 0x00, 0x00, 0x01, 0x4b, 0x00, 0x00,
        0x00, 0x01, 0x00, 0xff, 0x01, 0x00, 0x00, 0x00, 0x08, 0x71, 0x75, 0x69, 0x62, 0x6c, 0x65, 0x74,
        0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0xff, 0x03, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x10,
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x07, 0x05, 0x00,
        0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00,
        0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0xff, 0x04, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x11, 0x49,
        0x4d, 0x41, 0x47, 0x45, 0x3a, 0x3a, 0x4e, 0x4f, 0x5f, 0x44, 0x49, 0x54, 0x48, 0x45, 0x52, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0xff, 0x05, 0x00, 0x00, 0x00, 0x00, 0xff,
        0xff, 0xff, 0x8b, 0xff, 0xff, 0xff, 0x85, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0xff, 0x05, 0x00, 0x00, 0x00, 0x01, 0xff, 0xff, 0xff,
        0xb0, 0xff, 0xff, 0xff, 0xba, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x04, 0xff, 0x05, 0x00, 0x00, 0x00, 0x02, 0xff, 0xff, 0xff, 0xd5, 0xff,
        0xff, 0xff, 0xef, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x00, 0x04, 0xff, 0x05, 0x00, 0x00, 0x00, 0x03, 0xff, 0xff, 0xff, 0xfa, 0x00, 0x00, 0x00,
        0x24, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x04, 0xff, 0x05, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00, 0x59, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0xff,
        0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x44, 0xff, 0xff, 0xff, 0x8e, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0xff, 0x05, 0x00,
        0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x69, 0xff, 0xff, 0xff, 0xc3, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0xff, 0x02, 0x01, 0x60, 0x05,
        0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, 0x01, 0x02, 0x47, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x31, 0x01, 0x40, 0x5f, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x40, 0x69, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x9c, 0x60, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x40, 0x67, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, 0xf0, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x3f, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    auto stream = memoryStreamOf(schema);
    DocumentSource source;
    const int status = source.build(*stream, 5000, 97);
    if (status != 0)
        return;
    ImageReader* reader = source.imageReader();
    const ImageRect whole(0, 0, 0, reader->width() - 1, reader->height() - 1, 0);
    bool needed = false;
    auto header = emptyMemory();
    EXPECT_NE(source.writeLevelRequest(*header, whole, 0, needed), 0);
}

// Documents (found by fuzzing) describing images of millions of code blocks cropped to a small
// window: the requests and measures for the window pass over the blocks outside it a run at a
// time instead of visiting each of them, and finish.
TEST_F(DocumentSourceTest, RequestsForASmallWindowOfAnImageOfMillionsOfBlocksFinish)
{
    const std::vector<std::vector<uint8_t>> documents = {
        {
             0x65, 0x6f, 0x6e, 0x64, 0x00, 0x00, 0x00, 0x59, 0x01, 0x40, 0x03, 0x00, 0x00, 0x00, 0x08, 0x6f,
             0x6e, 0x64, 0x72, 0x03, 0x00, 0x1a, 0x71, 0x01, 0x40, 0x05, 0x00, 0x00, 0x00, 0x43, 0x01, 0x03,
             0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x02,
             0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x99, 0x18, 0x02, 0x00, 0x01, 0x20, 0x00, 0x08, 0x08, 0x00,
             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x01, 0x00, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
             0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x14,
             0x00,
        },
        {
             0x65, 0x6f, 0x6e, 0x64, 0x00, 0x00, 0x00, 0x8f, 0x01, 0x40, 0x03, 0x00, 0x00, 0x00, 0x08, 0x6f,
             0x6e, 0x64, 0x72, 0x03, 0x00, 0x1a, 0x71, 0x01, 0x40, 0x05, 0x00, 0x00, 0x00, 0x32, 0x01, 0x03,
             0x00, 0x00, 0x00, 0x1d, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
             0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x9c, 0x28, 0x02, 0x00, 0x03, 0x20, 0x00, 0x02, 0x08, 0x00,
             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x0a, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
             0x01, 0x40, 0x05, 0x00, 0x00, 0x00, 0x40, 0x02, 0x43, 0x03, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff,
             0xff, 0xff, 0x00, 0x00, 0x00, 0x31, 0x01, 0x40, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
             0x69, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x98, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
             0x66, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2d,
             0xbf, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        },
    };
    for (const std::vector<uint8_t>& document : documents) {
        auto stream = memoryStreamOf(document);
        DocumentSource source;
        ASSERT_EQ(source.build(*stream, 5000, 97), 0);
        ImageReader* reader = source.imageReader();
        const ImageRect whole(0, 0, 0, reader->width() - 1, reader->height() - 1, 0);
        for (int level : {0, reader->levelCount()}) {
            bool needed = false;
            auto header = emptyMemory();
            EXPECT_EQ(source.writeLevelRequest(*header, whole, level, needed), 0);
            auto region = emptyMemory();
            source.writeRegionRequest(*region, whole, level, needed);
            EXPECT_FALSE(source.isComplete(whole, level));
        }
    }
}
