// The document image of a mosaic: merged blocks decode as the file does at every level, saving
// gives a file of the same pixels, requests and answers carry one chunk per image reached, the
// target size is shared out by area, and tiles of other kinds request through their stages.
#include "quiblet/docimage/DocumentImage.h"

#include "format/OndrilImageReader.h"
#include "quiblet/blocks/BlockTable.h"
#include "quiblet/docimage/RequestTileStage.h"
#include "tests/quiblet/docimage/DocumentFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// The type and id of one chunk, in the order the document holds them.
struct ChunkSeen {
    int type;
    uint32_t id;
};

std::vector<ChunkSeen> chunksOf(const std::vector<uint8_t>& document)
{
    // Only the chunk headers are read. Each content is skipped, and the walk stops when
    // remaining() reaches 0.
    std::vector<ChunkSeen> seen;
    auto stream = memoryStreamOf(document);
    ChunkReader reader(stream.get());
    EXPECT_EQ(reader.open(), 0);
    while (reader.remaining() != 0) {
        seen.push_back({reader.type(), reader.id()});
        EXPECT_EQ(reader.skipContent(), 0);
        EXPECT_EQ(reader.next(), 0);
    }
    return seen;
}

// Whether the run list of each image's chunk of a request names any wanted segment, by id.
std::map<uint32_t, bool> wantedByImage(const std::vector<uint8_t>& document)
{
    // Every chunk is read as a PrecinctChunk, so this only suits header requests. A run counts if
    // its want flag is set, and a later chunk with the same id overwrites the entry of an earlier
    // one.
    std::map<uint32_t, bool> wanted;
    auto stream = memoryStreamOf(document);
    ChunkReader reader(stream.get());
    EXPECT_EQ(reader.open(), 0);
    while (reader.remaining() != 0) {
        PrecinctChunk chunk;
        EXPECT_EQ(reader.readContent(chunk), 0);
        bool any = false;
        RunListReader* runs = chunk.runs();
        EXPECT_EQ(runs->rewind(), 0);
        while (!runs->atEnd()) {
            uint64_t count = 0;
            bool want = false;
            EXPECT_EQ(runs->readRun(count, want), 0);
            any = any || want;
        }
        wanted[chunk.id()] = any;
        EXPECT_EQ(reader.next(), 0);
    }
    return wanted;
}

// A direct decode of the mosaic file.
Decoded decodeMosaicFile(const std::vector<uint8_t>& file, const ImageRect& region, int level, int32_t strip = 128)
{
    // The strip height is passed through to decodeThrough; its default of 128 matches
    // ClientMosaic::decode, so both sides read in the same strips.
    auto stream = memoryStreamOf(file);
    OndrilImageReader reader(stream.get(), nullptr, 1);
    return decodeThrough(reader, region, level, strip);
}

// Three tiles of 3, 2 and 1 levels: the first two side by side, the third overlapping both.
WrittenMosaic threeTiles(int bands = 3)
{
    // Placements are width, height, levels, x and y. The first tile spans x 100 to 139 and the
    // second x 140 to 172, both from y 200. The third spans x 120 to 149 and y 225 to 244, so it
    // covers the lower edge of both.
    return writeMosaic({{40, 30, 3, 100, 200}, {33, 30, 2, 140, 200}, {30, 20, 1, 120, 225}}, bands);
}

// A stand-in for the tiles of other kinds: zero pixels, a fixed request, and a log of what it
// was asked and given.
struct StageLog {
    // Each request log keeps the rectangle and level the stage was given. responses pairs the
    // bytes read from the request stream with those read from the answer stream, and complete is
    // the value that isComplete returns.
    std::vector<std::pair<RegionRect, int>> levelRequests, regionRequests;
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> responses;
    bool complete = false;
};

class FakeRequestStage : public ImageStage, public RequestTileStage {
public:
    FakeRequestStage(int32_t width, int32_t height, std::vector<uint8_t> request, StageLog* log)
        : ImageStage(16, nullptr, nullptr), width_(width), height_(height), request_(std::move(request)),
          log_(log)
    {
    }
    // Level and region requests are logged apart, then both write the same fixed bytes.
    int writeLevelRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed) override
    {
        log_->levelRequests.push_back({rect, level});
        return write(out, needed);
    }
    int writeRegionRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed) override
    {
        log_->regionRequests.push_back({rect, level});
        return write(out, needed);
    }
    // Both streams are read to their ends from wherever they stand, and the pair is logged without
    // being checked.
    int applyResponse(QVStream& request, QVStream& response) override
    {
        log_->responses.push_back({readAll(request), readAll(response)});
        return 0;
    }
    // The answer ignores the region and level, so the test alone decides completeness through the
    // log.
    bool isComplete(const RegionRect&, int8_t) override { return log_->complete; }
    // The region is mapped from level 0 of a width_ x height_ image to the given level.
    int32_t mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out) override
    {
        return mapRectBetweenLevels(region, 0, LevelSize{width_, height_}, level, out);
    }
    int32_t setRequest(const RegionRect& region, int8_t level) override
    {
        region_ = region;
        level_ = level;
        return 0;
    }
    void getRequest(RegionRect& region, int8_t& level) override
    {
        region = region_;
        level = level_;
    }
    int32_t begin() override
    {
        next_ = region_.y0;
        return 0;
    }
    bool hasMoreStrips() override { return next_ <= region_.y1; }
    // Each strip runs from row next_ down at most stripHeight_ rows, clipped to the request's last
    // row, with 3 zero bytes per pixel. strip_ owns these bytes, so data stays valid only until
    // the next readStrip.
    int32_t readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount) override
    {
        rect = RegionRect{region_.x0, next_, region_.x1, std::min(next_ + stripHeight_ - 1, region_.y1)};
        strip_.assign(size_t(rect.width() * rect.height() * 3), 0);
        data = strip_.data();
        byteCount = int64_t(strip_.size());
        next_ = rect.y1 + 1;
        return 0;
    }
    int32_t end() override { return 0; }
    int32_t width() override { return width_; }
    int32_t height() override { return height_; }
    uint8_t levelCount() override { return 2; }
    uint16_t bandCount() override { return 3; }
    uint8_t bytesPerSample() override { return 1; }
    bool hasGeoreference() override { return false; }
    double xResolution() override { return 1; }
    double yResolution() override { return 1; }
    double xOrigin() override { return 0; }
    double yOrigin() override { return 0; }
    double xEnd() override { return 0; }
    double yEnd() override { return 0; }
    double worldWidth() override { return 0; }
    double worldHeight() override { return 0; }
    bool hasTransparentValue() override { return false; }
    TypedValueArray transparentValue() override { return {}; }
    bool hasNoDataValue() override { return false; }
    TypedValueArray noDataValue() override { return {}; }

private:
    // An empty request sets needed to false and writes nothing. A short write returns 1.
    int write(QVStream& out, bool& needed)
    {
        needed = !request_.empty();
        if (needed && out.write(request_.data(), uint32_t(request_.size())) != int64_t(request_.size()))
            return 1;
        return 0;
    }
    static std::vector<uint8_t> readAll(QVStream& stream)
    {
        std::vector<uint8_t> bytes;
        uint8_t b = 0;
        while (stream.read(&b, 1) == 1)
            bytes.push_back(b);
        return bytes;
    }

    int32_t width_, height_;
    std::vector<uint8_t> request_;
    StageLog* log_;
    RegionRect region_;
    int8_t level_ = 0;
    int32_t next_ = 0;
    std::vector<uint8_t> strip_;
};

class FakeStageFactory : public TileStageFactory {
public:
    FakeStageFactory(int32_t width, int32_t height, std::vector<uint8_t> request, StageLog* log)
        : width_(width), height_(height), request_(std::move(request)), log_(log)
    {
    }
    // The document image picks this factory for embedded older-generation tiles.
    int32_t tileKind() const override { return ImageListEntry::TYPE_EMBEDDED_OG2; }
    // Every stage it makes shares the factory's size, request bytes and log, so all of them record
    // into one StageLog.
    ImageStage* create(ImageContainer*, int32_t) override
    {
        return new FakeRequestStage(width_, height_, request_, log_);
    }

private:
    int32_t width_, height_;
    std::vector<uint8_t> request_;
    StageLog* log_;
};

// An OG3 tile and, to its right, an older-generation file of the same size (the mosaic's
// second image).
std::vector<uint8_t> mosaicWithEmbeddedTile(bool embeddedFirst = false)
{
    // Two 24 x 16 tiles of 2 levels, at x 0 and x 24. The one at index 1, or at index 0 when
    // embeddedFirst is set, is rewritten as an embedded older-generation file.
    std::vector<OG3MosaicTile> tiles;
    for (int i = 0; i < 2; ++i) {
        OG3MosaicTile tile = mosaicTileOf(TilePlacement{24, 16, 2, 24 * i, 0}, 3, 8, uint32_t(i + 3));
        tiles.push_back(i == (embeddedFirst ? 0 : 1) ? embeddedAsOG2(std::move(tile), 2) : std::move(tile));
    }
    return writeOG3Mosaic(tiles);
}

class DocumentImageTest : public ConverterScope {};

TEST_F(DocumentImageTest, MergedBlocksDecodeAsTheMosaicFileAtEveryLevel)
{
    const WrittenMosaic m = threeTiles();
    ClientMosaic client(schemaOf(m.bytes));
    ASSERT_EQ(client.status, 0);
    DocumentImage& image = *client.image;
    // The mosaic's description is taken from image 0.
    EXPECT_EQ(image.masterIndex(), 0);
    const RegionRect whole{0, 0, m.width - 1, m.height - 1};
    bool complete = true;
    uint32_t counts[4] = {};
    ASSERT_EQ(image.measureRegion(whole, 0, complete, counts[0], counts[1], counts[2], counts[3]), 0);
    EXPECT_FALSE(complete);

    auto file = memoryStreamOf(m.bytes);
    ASSERT_EQ(image.mergeFromContainer(*file), 0);
    // Merging the mosaic file puts blocks in each of the three OG3 tiles' stores, so each store's
    // generation moves past 0.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_GT(image.item(i)->blockTable()->store().generation(), 0u) << i;

    // A fixed seed makes the random subregions the same on every run.
    std::mt19937 rng(11);
    // Level -1 is the magnified mosaic; levels up to 4 go past the one- to three-level tiles.
    for (int level = -1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const int32_t w = shiftCeil(m.width, level), h = shiftCeil(m.height, level);
        const ImageRect all(0, 0, 0, w - 1, h - 1, 0);
        EXPECT_EQ(client.decode(all, level).samples, decodeMosaicFile(m.bytes, all, level).samples);
        for (int i = 0; i < 4; ++i) {
            // x1 = x0 + rng() % (w - x0) is at most w - 1, and the same holds for y1, so each part
            // stays within the level. Strips of 7 rows test strip heights other than the default
            // 128.
            const int32_t x0 = int32_t(rng() % uint32_t(w)), y0 = int32_t(rng() % uint32_t(h));
            const ImageRect part(x0, y0, 0, x0 + int32_t(rng() % uint32_t(w - x0)),
                                 y0 + int32_t(rng() % uint32_t(h - y0)), 0);
            EXPECT_EQ(client.decode(part, level, 7).samples, decodeMosaicFile(m.bytes, part, level, 7).samples);
        }
    }
}

TEST_F(DocumentImageTest, SavedMosaicReadsBackAndMergesIntoAnEqualStore)
{
    const WrittenMosaic m = threeTiles(1);
    const std::vector<uint8_t> schema = schemaOf(m.bytes);
    ClientMosaic client(schema);
    ASSERT_EQ(client.status, 0);
    auto file = memoryStreamOf(m.bytes);
    ASSERT_EQ(client.image->mergeFromContainer(*file), 0);
    auto saved = emptyMemory();
    ASSERT_EQ(client.image->saveAsContainer(*saved), 0);
    const std::vector<uint8_t> savedBytes = bytesOf(*saved);
    // The saved file is compared with the original at levels 0 through 3.
    for (int level = 0; level <= 3; ++level) {
        const ImageRect all(0, 0, 0, shiftCeil(m.width, level) - 1, shiftCeil(m.height, level) - 1, 0);
        EXPECT_EQ(decodeMosaicFile(savedBytes, all, level).samples, decodeMosaicFile(m.bytes, all, level).samples)
            << "level " << level;
    }
    // A second client takes in only the saved bytes. Saving again must reproduce them exactly.
    ClientMosaic again(schema);
    ASSERT_EQ(again.status, 0);
    auto savedStream = memoryStreamOf(savedBytes);
    ASSERT_EQ(again.image->mergeFromContainer(*savedStream), 0);
    auto resaved = emptyMemory();
    ASSERT_EQ(again.image->saveAsContainer(*resaved), 0);
    EXPECT_EQ(bytesOf(*resaved), savedBytes);

    // A mosaic whose second tile is another image is refused.
    const WrittenMosaic other = writeMosaic({{40, 30, 3, 100, 200}, {34, 30, 2, 140, 200}, {30, 20, 1, 120, 225}}, 1);
    // The only change is the second tile's width, 34 instead of 33, and that is enough for the
    // merge to be refused.
    ClientMosaic third(schema);
    ASSERT_EQ(third.status, 0);
    auto otherFile = memoryStreamOf(other.bytes);
    EXPECT_EQ(third.image->mergeFromContainer(*otherFile), DOCUMENT_STS_DIFFERENT_IMAGE);
}

TEST_F(DocumentImageTest, RequestsCarryOneChunkPerImageReached)
{
    // Three tiles side by side; the mosaic's pixel (0, 0) is the first tile's.
    const WrittenMosaic m = writeMosaic({{20, 16, 2, 0, 0}, {20, 16, 2, 20, 0}, {20, 16, 2, 40, 0}}, 1);
    ClientMosaic client(schemaOf(m.bytes));
    ASSERT_EQ(client.status, 0);
    // Each tile is 20 columns wide at level 0. {22..30} lies in tile 1 alone, and {19..40} touches
    // all three. At level 1 the tiles are 10 wide, so x 10 to 24 reaches tiles 1 and 2. At level
    // 3, columns 0 to 7 span the whole mosaic. At level -1, x 45 to 60 halves to 22 to 30, which
    // lies in tile 1.
    const struct {
        RegionRect region;
        int8_t level;
        std::vector<uint32_t> ids;
    } cases[] = {
        {{22, 3, 30, 9}, 0, {1}},
        {{0, 0, 59, 15}, 0, {0, 1, 2}},
        {{19, 0, 40, 0}, 0, {0, 1, 2}},
        {{10, 0, 24, 7}, 1, {1, 2}},
        {{0, 0, 7, 1}, 3, {0, 1, 2}},
        {{45, 0, 60, 31}, -1, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids.size());
        // Each case is run as a header request and as a data request. Their chunks must be
        // precincts and run lists, with ids in the listed order.
        for (bool data : {false, true}) {
            auto request = emptyMemory();
            bool requested = false;
            const int status = data ? client.image->writeDataRequest(c.region, c.level, *request, requested)
                                    : client.image->writeHeaderRequest(c.region, c.level, *request, requested);
            ASSERT_EQ(status, 0);
            // Before any lengths are known a data request names nothing.
            EXPECT_EQ(requested, !data);
            const std::vector<ChunkSeen> chunks = chunksOf(bytesOf(*request));
            ASSERT_EQ(chunks.size(), c.ids.size());
            for (size_t i = 0; i < chunks.size(); ++i) {
                EXPECT_EQ(chunks[i].type, data ? CHUNK_RUN_LIST : CHUNK_PRECINCT);
                EXPECT_EQ(chunks[i].id, c.ids[i]);
            }
        }
    }
}

TEST_F(DocumentImageTest, TheRequestBudgetIsSharedOutAndNeverWraps)
{
    const WrittenMosaic m = writeMosaic({{64, 48, 1, 0, 0}, {64, 48, 1, 64, 0}, {64, 48, 1, 128, 0}}, 1);
    ClientMosaic client(schemaOf(m.bytes));
    ASSERT_EQ(client.status, 0);
    DocumentImage& image = *client.image;
    // The top rows of every tile: runs of wanted and unwanted segments in each image.
    const RegionRect top{0, 0, 191, 7};
    bool requested = false;
    auto unlimited = emptyMemory();
    ASSERT_EQ(image.writeHeaderRequest(top, 0, *unlimited, requested), 0);
    // Without a budget, each of the three images' chunks wants some segment of the top rows.
    EXPECT_EQ(wantedByImage(bytesOf(*unlimited)), (std::map<uint32_t, bool>{{0, true}, {1, true}, {2, true}}));

    // The first image's runs take the budget: what follows is asked for nothing, instead of
    // everything once the budget left is taken as a huge unsigned number.
    ASSERT_TRUE(image.setRequestBudget(30));
    auto limited = emptyMemory();
    ASSERT_EQ(image.writeHeaderRequest(top, 0, *limited, requested), 0);
    EXPECT_TRUE(requested);
    EXPECT_EQ(wantedByImage(bytesOf(*limited)), (std::map<uint32_t, bool>{{0, true}, {1, false}, {2, false}}));
    // The budget makes the request smaller.
    EXPECT_LT(limited->size(), unlimited->size());
    // Writing a request leaves the budget setting as it was.
    EXPECT_EQ(image.requestBudget(), 30);
}

TEST_F(DocumentImageTest, AMosaicOfManyTilesReservesItsBlockSlotsAsBlocksArrive)
{
    // 200 tiles of 16 x 16: together they would hold more slots than a document may, so each
    // store gets its share of the document's slots, and none of them is made before it is used.
    std::vector<TilePlacement> placements;
    for (int i = 0; i < 200; ++i)
        placements.push_back({16, 16, 1, 16 * (i % 20), 16 * (i / 20)});
    const WrittenMosaic m = writeMosaic(placements, 1);
    ClientMosaic client(schemaOf(m.bytes));
    ASSERT_EQ(client.status, 0);
    // The document's slot limit is divided by the 200 tiles with integer division, and each tile's
    // store gets that share as its capacity.
    const uint32_t slots = client.decoder->tileCapacity();
    EXPECT_EQ(uint64_t(slots), DocumentCompositeDecoder::kMaxDocumentSlots / 200);
    std::vector<size_t> reserved;
    for (int32_t i = 0; i < 200; ++i) {
        const DocumentDecoder* tile = client.decoder->documentTileDecoder(i);
        ASSERT_NE(tile, nullptr);
        ASSERT_EQ(tile->blockStore()->capacity(), slots);
        reserved.push_back(tile->blockStore()->reservedBytes());
        // Page tables only: a byte for every eight slots or less.
        EXPECT_LT(reserved.back(), size_t(slots) / 8) << i;
    }

    // The lengths of the top-left tile's blocks arrive: its store makes room for them, the
    // others stay as they were.
    DocumentImage& image = *client.image;
    const RegionRect corner{0, 0, 15, 15};
    auto request = emptyMemory();
    bool requested = false;
    ASSERT_EQ(image.writeHeaderRequest(corner, 0, *request, requested), 0);
    ASSERT_TRUE(requested);
    const std::vector<uint8_t> asked = bytesOf(*request);
    const std::vector<ChunkSeen> chunks = chunksOf(asked);
    // The 16 x 16 corner lies in a single tile, so the request holds one chunk and its id names
    // that tile.
    ASSERT_EQ(chunks.size(), 1u);
    const std::vector<uint8_t> answer = serverAnswer(m.bytes, asked);
    auto requestStream = memoryStreamOf(asked);
    auto answerStream = memoryStreamOf(answer);
    ASSERT_EQ(image.importAnswer(*requestStream, *answerStream), 0);
    for (int32_t i = 0; i < 200; ++i) {
        const size_t now = client.decoder->documentTileDecoder(i)->blockStore()->reservedBytes();
        // Only the store of the tile named in the chunk grows, and it stays below two bytes per
        // slot.
        if (uint32_t(i) == chunks[0].id) {
            EXPECT_GT(now, reserved[size_t(i)]);
            EXPECT_LT(now, size_t(slots) * 2);
        } else {
            EXPECT_EQ(now, reserved[size_t(i)]) << i;
        }
    }
}

TEST_F(DocumentImageTest, TheTargetSizeIsSharedOutByArea)
{
    const WrittenMosaic m = writeMosaic({{50, 100, 2, 0, 0}, {50, 100, 2, 50, 0}}, 1);
    ClientMosaic client(schemaOf(m.bytes));
    ASSERT_EQ(client.status, 0);
    DocumentImage& image = *client.image;
    ASSERT_TRUE(image.setTargetSize(1000));
    EXPECT_EQ(image.targetSize(), 1000u);
    // The image's target has not been shared out yet, so item 0 still reads 0. A data request is
    // what sets the items' shares.
    EXPECT_EQ(image.item(0)->targetSize(), 0u);
    // Both tiles are 100 rows high, so the shares follow the columns covered and are rounded down.
    // x 0 to 74 gives 1000 * 50 / 75 = 666 and 1000 * 25 / 75 = 333. x 49 to 99 gives 1000 / 51 =
    // 19 and 1000 * 50 / 51 = 980. At level 1 the tiles are 25 wide each, which gives 500 and 500.
    // A target of 10 over x 49 to 99 gives 0, which becomes 1, and 9.
    const struct {
        uint64_t target;
        RegionRect region;
        int8_t level;
        uint64_t first, second;
    } cases[] = {
        {1000, {0, 0, 99, 99}, 0, 500, 500},
        {1000, {0, 0, 74, 99}, 0, 666, 333},
        {1000, {0, 0, 49, 49}, 1, 500, 500},
        {1000, {49, 0, 99, 99}, 0, 19, 980},
        // A share that rounds to nothing keeps a limit.
        {10, {49, 0, 99, 99}, 0, 1, 9},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(image.setTargetSize(c.target));
        auto request = emptyMemory();
        bool requested = false;
        ASSERT_EQ(image.writeDataRequest(c.region, c.level, *request, requested), 0);
        EXPECT_EQ(image.item(0)->targetSize(), c.first);
        EXPECT_EQ(image.item(1)->targetSize(), c.second);
    }
}

TEST_F(DocumentImageTest, TargetsNearTheTopOfTheRangeStayThere)
{
    // A share of 2^64 or more fits no 64-bit integer: it saturates instead of wrapping round.
    const WrittenMosaic m = writeMosaic({{50, 100, 2, 0, 0}, {50, 100, 2, 50, 0}}, 1);
    ClientMosaic client(schemaOf(m.bytes));
    ASSERT_EQ(client.status, 0);
    DocumentImage& image = *client.image;
    constexpr uint64_t top = std::numeric_limits<uint64_t>::max();
    const RegionRect first{0, 0, 49, 99}, both{0, 0, 99, 99};
    // Over the first tile alone the first image's share is the whole target, except top - 1023,
    // which comes out as the maximum. Over both tiles it has half the area, so the maximum target
    // gives 2^63 and a target of 2^63 gives 2^62.
    const struct {
        uint64_t target;
        RegionRect region;
        uint64_t share; // of the first image
    } cases[] = {
        {top, first, top},
        {top - 1023, first, top},
        {uint64_t(1) << 63, first, uint64_t(1) << 63},
        {top, both, uint64_t(1) << 63},
        {uint64_t(1) << 63, both, uint64_t(1) << 62},
        {uint64_t(1) << 40, first, uint64_t(1) << 40},
        {1000, first, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(image.setTargetSize(c.target));
        // The image's own target reads back as set, whichever shares it gives out.
        EXPECT_EQ(image.targetSize(), c.target);
        auto request = emptyMemory();
        bool requested = false;
        ASSERT_EQ(image.writeDataRequest(c.region, 0, *request, requested), 0);
        EXPECT_EQ(image.item(0)->targetSize(), c.share);
    }
}

TEST_F(DocumentImageTest, AnswersPairWithTheirRequestsChunkByChunk)
{
    const WrittenMosaic m = threeTiles(1);
    ClientMosaic client(schemaOf(m.bytes));
    ASSERT_EQ(client.status, 0);
    DocumentImage& image = *client.image;
    auto request = emptyMemory();
    bool requested = false;
    ASSERT_EQ(image.writeHeaderRequest(RegionRect{0, 0, m.width - 1, m.height - 1}, 0, *request, requested), 0);
    const std::vector<uint8_t> asked = bytesOf(*request);
    const std::vector<uint8_t> answer = serverAnswer(m.bytes, asked);
    // One answer chunk per tile reached, and all three tiles are reached.
    ASSERT_EQ(chunksOf(answer).size(), 3u);

    // The second answer chunk names image 2 where the request named image 1.
    auto renumbered = emptyMemory();
    {
        auto in = memoryStreamOf(answer);
        ChunkReader reader(in.get());
        ChunkWriter writer(renumbered.get());
        ASSERT_EQ(reader.open(), 0);
        ASSERT_EQ(writer.begin(), 0);
        for (uint32_t id : {0u, 2u, 2u}) {
            CompressedBlobChunk chunk;
            ASSERT_EQ(reader.readContent(chunk), 0);
            // The copy takes the read chunk's data under the new id.
            CompressedBlobChunk copy(id, chunk.data(), false);
            ASSERT_EQ(writer.writeChunk(copy), 0);
            ASSERT_EQ(reader.next(), 0);
        }
        ASSERT_EQ(writer.finish(), 0);
    }
    auto requestStream = memoryStreamOf(asked);
    renumbered->seek(0, QV_SEEK_BEG);
    // Chunks are applied in order until one fails to pair. Image 0's chunk is already in its store
    // when the renumbered second chunk is refused, and image 1 is left untouched.
    EXPECT_EQ(image.importAnswer(*requestStream, *renumbered), 2009);
    EXPECT_GT(image.item(0)->blockTable()->store().generation(), 0u);
    EXPECT_EQ(image.item(1)->blockTable()->store().generation(), 0u);

    // A status chunk ends the import and is kept.
    auto statusAnswer = emptyMemory();
    {
        ChunkWriter writer(statusAnswer.get());
        ASSERT_EQ(writer.begin(), 0);
        IntChunk value(2012);
        ASSERT_EQ(writer.writeChunk(value), 0);
        ASSERT_EQ(writer.finish(), 0);
    }
    // The previous import consumed the request stream, so a fresh one is made over the same bytes.
    requestStream = memoryStreamOf(asked);
    statusAnswer->seek(0, QV_SEEK_BEG);
    // The status chunk ends the import with DOCUMENT_STS_SERVER_STATUS, and its value is kept for
    // serverStatus().
    EXPECT_EQ(image.importAnswer(*requestStream, *statusAnswer), DOCUMENT_STS_SERVER_STATUS);
    EXPECT_EQ(image.serverStatus(), 2012);

    // The whole answer imports; a data request then names data.
    requestStream = memoryStreamOf(asked);
    auto whole = memoryStreamOf(answer);
    ASSERT_EQ(image.importAnswer(*requestStream, *whole), 0);
    EXPECT_GT(image.item(1)->blockTable()->store().generation(), 0u);
    auto data = emptyMemory();
    ASSERT_EQ(image.writeDataRequest(RegionRect{0, 0, m.width - 1, m.height - 1}, 0, *data, requested), 0);
    EXPECT_TRUE(requested);

    // Cut short anywhere, the answer fails to import.
    for (size_t cut = 8; cut < answer.size(); cut += 1 + answer.size() / 41) {
        ClientMosaic fresh(schemaOf(m.bytes));
        ASSERT_EQ(fresh.status, 0);
        auto again = memoryStreamOf(asked);
        auto shorter = memoryStreamOf(std::vector<uint8_t>(answer.begin(), answer.begin() + ptrdiff_t(cut)));
        EXPECT_NE(fresh.image->importAnswer(*again, *shorter), 0) << cut;
    }
}

TEST_F(DocumentImageTest, SettingsReachEveryOG3ImageAndAreReadFromTheFirst)
{
    const WrittenMosaic m = threeTiles(1);
    ClientMosaic client(schemaOf(m.bytes));
    ASSERT_EQ(client.status, 0);
    DocumentImage& image = *client.image;
    // Defaults are read through the image before any setter runs.
    EXPECT_EQ(image.levelDecay(), 2.0f);
    EXPECT_EQ(image.defaultComponent0Weight(), 2.0f);
    ASSERT_TRUE(image.setLevelDecay(3.5f));
    ASSERT_TRUE(image.setComponent0Weight(1.5f));
    ASSERT_TRUE(image.setEnergyBlend(0.25f));
    ASSERT_TRUE(image.setSlopeThreshold(0.75f));
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(image.item(i)->levelDecay(), 3.5f);
        EXPECT_EQ(image.item(i)->component0Weight(), 1.5f);
        EXPECT_EQ(image.item(i)->energyBlend(), 0.25f);
        EXPECT_EQ(image.item(i)->slopeThreshold(), 0.75f);
    }
    // A setting changed on item 0 shows through the image's getter, since the image reads settings
    // from its first item.
    ASSERT_TRUE(image.item(0)->setLevelDecay(4.0f));
    EXPECT_EQ(image.levelDecay(), 4.0f);
    EXPECT_EQ(image.slopeThreshold(), 0.75f);
    // The budget belongs to the image, not its items, and reads -1 until it is set.
    EXPECT_EQ(image.requestBudget(), -1);
    ASSERT_TRUE(image.setRequestBudget(768));
    EXPECT_EQ(image.requestBudget(), 768);
}

TEST_F(DocumentImageTest, TilesOfOtherKindsRequestThroughTheirStages)
{
    const std::vector<uint8_t> file = mosaicWithEmbeddedTile();
    // The schema is written with the embedded servers, so the server can describe the
    // older-generation tile.
    const std::vector<uint8_t> schema = schemaOf(file, true);
    StageLog log;
    FakeStageFactory factory(24, 16, {0xAB, 0xCD, 0xEF}, &log);
    ClientMosaic client(schema, {&factory});
    ASSERT_EQ(client.status, 0);
    DocumentImage& image = *client.image;
    // Image 0 is an OG3 item. Image 1 has a request stage from the factory and no item.
    EXPECT_EQ(image.masterIndex(), 0);
    ASSERT_NE(image.item(0), nullptr);
    ASSERT_NE(image.requestStage(1), nullptr);
    EXPECT_EQ(image.item(1), nullptr);

    // The mosaic is 48 pixels wide: the second tile starts at column 24.
    const RegionRect whole{0, 0, 47, 15};
    auto header = emptyMemory();
    bool requested = false;
    ASSERT_EQ(image.writeHeaderRequest(whole, 0, *header, requested), 0);
    EXPECT_TRUE(requested);
    std::vector<ChunkSeen> chunks = chunksOf(bytesOf(*header));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].type, CHUNK_PRECINCT);
    EXPECT_EQ(chunks[1].type, CHUNK_IMAGE_REQUEST);
    EXPECT_EQ(chunks[1].id, 1u);
    // The header request reaches the stage once, with columns 24 to 47 moved into the tile's own
    // coordinates, 0 to 23.
    ASSERT_EQ(log.levelRequests.size(), 1u);
    EXPECT_EQ(log.levelRequests[0].first, (RegionRect{0, 0, 23, 15}));

    // Beyond the stage's two levels the request is for its coarsest; magnified, for level 0.
    ASSERT_EQ(image.writeDataRequest(RegionRect{0, 0, 5, 1}, 3, *emptyMemory(), requested), 0);
    // At level 3 the region is the whole 6 x 2 mosaic. The stage is asked at level 2, where its 24
    // x 16 tile is 6 x 4, hence rows 0 to 3.
    EXPECT_EQ(log.regionRequests.back().first, (RegionRect{0, 0, 5, 3}));
    EXPECT_EQ(log.regionRequests.back().second, 2);
    ASSERT_EQ(image.writeDataRequest(RegionRect{50, 2, 95, 31}, -1, *emptyMemory(), requested), 0);
    // At level -1 the region halves to x 25 to 47 and y 1 to 15. Less the tile's offset of 24
    // columns, that gives {1, 1, 23, 15} at level 0.
    EXPECT_EQ(log.regionRequests.back().first, (RegionRect{1, 1, 23, 15}));
    EXPECT_EQ(log.regionRequests.back().second, 0);

    // A region of the embedded tile alone: its request and answer travel as types 12 and 13.
    auto request = emptyMemory();
    // Columns 30 to 40 lie in the embedded tile only, so the request has one chunk.
    ASSERT_EQ(image.writeDataRequest(RegionRect{30, 0, 40, 5}, 0, *request, requested), 0);
    EXPECT_TRUE(requested);
    chunks = chunksOf(bytesOf(*request));
    ASSERT_EQ(chunks.size(), 1u);
    auto answer = emptyMemory();
    {
        auto reply = memoryStreamOf({1, 2, 3, 4});
        ChunkWriter writer(answer.get());
        ASSERT_EQ(writer.begin(), 0);
        ImageAnswerChunk chunk(1, reply.get());
        chunk.setCompressed(true);
        ASSERT_EQ(writer.writeChunk(chunk), 0);
        ASSERT_EQ(writer.finish(), 0);
    }
    request->seek(0, QV_SEEK_BEG);
    answer->seek(0, QV_SEEK_BEG);
    // The import gives the stage its own request bytes and the chunk's payload.
    ASSERT_EQ(image.importAnswer(*request, *answer), 0);
    ASSERT_EQ(log.responses.size(), 1u);
    EXPECT_EQ(log.responses[0].first, (std::vector<uint8_t>{0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(log.responses[0].second, (std::vector<uint8_t>{1, 2, 3, 4}));

    // The embedded tile counts nothing, but a region waits for it.
    for (bool tileComplete : {false, true}) {
        log.complete = tileComplete;
        // complete starts as the opposite of the stage's answer, so the check shows that
        // measureRegion wrote it. The counts start at 9 to show they are reset to 0.
        bool complete = !tileComplete;
        uint32_t counts[4] = {9, 9, 9, 9};
        ASSERT_EQ(image.measureRegion(RegionRect{30, 0, 40, 5}, 0, complete, counts[0], counts[1], counts[2],
                                      counts[3]),
                  0);
        EXPECT_EQ(complete, tileComplete);
        EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 0u);
    }

    // A request chunk for the embedded image of another type than 12 is refused.
    auto wrong = emptyMemory();
    {
        RunListWriter runs;
        ASSERT_EQ(runs.init(5, -1), 0);
        ASSERT_EQ(runs.flush(), 0);
        ChunkWriter writer(wrong.get());
        ASSERT_EQ(writer.begin(), 0);
        PrecinctChunk chunk(1, &runs);
        ASSERT_EQ(writer.writeChunk(chunk), 0);
        ASSERT_EQ(writer.finish(), 0);
    }
    auto wrongAnswer = emptyMemory();
    {
        auto empty = memoryStreamOf({7});
        ChunkWriter writer(wrongAnswer.get());
        ASSERT_EQ(writer.begin(), 0);
        CompressedBlobChunk chunk(1, empty.get(), false);
        ASSERT_EQ(writer.writeChunk(chunk), 0);
        ASSERT_EQ(writer.finish(), 0);
    }
    wrong->seek(0, QV_SEEK_BEG);
    wrongAnswer->seek(0, QV_SEEK_BEG);
    // A precinct chunk where the embedded image's request is expected is refused with 2010.
    EXPECT_EQ(image.importAnswer(*wrong, *wrongAnswer), 2010);
}

TEST_F(DocumentImageTest, AnEmbeddedRequestPastTheBudgetWaitsOneTurnOrGoesAlone)
{
    const std::vector<uint8_t> file = mosaicWithEmbeddedTile();
    StageLog log;
    // Each stage request is 400 bytes, far more than the OG3 tile's request.
    FakeStageFactory factory(24, 16, std::vector<uint8_t>(400, 0x55), &log);
    ClientMosaic client(schemaOf(file, true), {&factory});
    ASSERT_EQ(client.status, 0);
    DocumentImage& image = *client.image;
    const RegionRect whole{0, 0, 47, 15};
    auto unlimited = emptyMemory();
    bool requested = false;
    ASSERT_EQ(image.writeHeaderRequest(whole, 0, *unlimited, requested), 0);
    EXPECT_EQ(chunksOf(bytesOf(*unlimited)).size(), 2u);

    // Beside the OG3 tile's request the embedded one does not fit: it waits for the next
    // request, which it opens, and then takes its turn after the OG3 tile again. Data requests
    // keep turns of their own: a header request's wait does not move the tile in them.
    ASSERT_TRUE(image.setRequestBudget(int32_t(unlimited->size()) - 50));
    const struct {
        bool data;
        std::vector<uint32_t> ids;
    } passes[] = {{false, {0}}, {false, {1, 0}}, {false, {0}}, {true, {0, 1}}, {false, {1, 0}}, {false, {0}}};
    for (size_t pass = 0; pass < std::size(passes); ++pass) {
        SCOPED_TRACE(pass);
        auto limited = emptyMemory();
        ASSERT_EQ(passes[pass].data ? image.writeDataRequest(whole, 0, *limited, requested)
                                    : image.writeHeaderRequest(whole, 0, *limited, requested),
                  0);
        EXPECT_TRUE(requested);
        std::vector<uint32_t> ids;
        for (const ChunkSeen& chunk : chunksOf(bytesOf(*limited)))
            ids.push_back(chunk.id);
        EXPECT_EQ(ids, passes[pass].ids);
    }

    // Nothing but the embedded tile reached: its request goes on its own, whatever its size.
    ASSERT_TRUE(image.setRequestBudget(100));
    auto alone = emptyMemory();
    ASSERT_EQ(image.writeHeaderRequest(RegionRect{30, 0, 40, 5}, 0, *alone, requested), 0);
    EXPECT_TRUE(requested);
    const std::vector<ChunkSeen> chunks = chunksOf(bytesOf(*alone));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].type, CHUNK_IMAGE_REQUEST);
    EXPECT_EQ(chunks[0].id, 1u);
    // With only the embedded tile reached, its 400-byte request goes out although the budget is
    // 100.
    EXPECT_GT(alone->size(), 400);
}

TEST_F(DocumentImageTest, MosaicsNotDescribedByAnOG3ImageOrWithoutAStageAreRefused)
{
    StageLog log;
    FakeStageFactory factory(24, 16, {1}, &log);
    // Here image 0 is the embedded tile, so no OG3 image can describe the mosaic and building the
    // client fails.
    ClientMosaic client(schemaOf(mosaicWithEmbeddedTile(true), true), {&factory});
    // The mosaic's description is that of image 0, which must be an OG3 image.
    EXPECT_NE(client.status, 0);

    // No factory for the embedded kind: the document image cannot be made.
    ClientMosaic without(schemaOf(mosaicWithEmbeddedTile(), true));
    // Without a factory for the embedded kind, building the document image fails with 2010.
    EXPECT_EQ(without.status, 2010);
}

} // namespace
