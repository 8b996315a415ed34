/*
 * Checks a QuibletDocumentImage built over a schema message list and a tile cache. Small step
 * functions append the image description, metadata and grid messages in order. They are
 * serialized, read back into a MessageList, and an image is made over that list and its own cache.
 * Tiles and packets put into the cache decide which blocks and chunks the image reports. The tests
 * cover the statuses for schemas that are refused, dither taken from metadata, block rectangles
 * and chunk counts from the grids, iteration over the blocks that are held, reading of absent
 * chunks, and a clone that is independent of its source.
 */
#include "quiblet/client/QuibletDocumentImage.h"

#include "quiblet/message/TileCache.h"
#include "tests/quiblet/client/MessageListFixture.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

using Step = std::function<void(MessageList&)>;

// The defaults give one level, version {0, 7, 5}, 32 by 32 chunks and one band.
Step info(uint32_t width, uint32_t height, uint32_t levels = 1, std::vector<uint8_t> version = {0, 7, 5},
          ImageInfoMessage::SizePair chunk = {32, 32}, uint32_t bands = 1)
{
    return [=](MessageList& l) { l.append(infoMessage(width, height, bands, levels, version, chunk)); };
}
Step metadata(bool noDither = true)
{
    return [=](MessageList& l) { l.append(metadataMessage(noDither)); };
}
// `columns` are block widths from left to right and `rows` are block heights from top to bottom.
// Blocks are numbered row by row, so with three columns block 5 is the third block in the second
// row.
Step grid(uint32_t subband, std::vector<uint32_t> columns, std::vector<uint32_t> rows)
{
    return [=](MessageList& l) { l.append(gridMessage(subband, columns, rows)); };
}

// Steps are appended in vector order, and the "grid first" and "described twice" cases rely on
// that order.
std::vector<uint8_t> schemaOf(const std::vector<Step>& steps)
{
    MessageList list;
    for (const Step& step : steps)
        step(list);
    return bytesOf(list);
}

// An image over its own list and cache.
struct Built {
    // `image` is built last, in the body, after `list` and `cache` are ready. As the last member
    // it is also destroyed first.
    explicit Built(const std::vector<Step>& steps) : cache(10000, -1)
    {
        const std::vector<uint8_t> bytes = schemaOf(steps);
        FaultyStream in(bytes);
        EXPECT_TRUE(list.read(in));
        image = std::make_unique<QuibletDocumentImage>(list, cache);
    }
    // Stores a tile under (subband, block) with one non-empty band record for each band of the
    // image. `noData` stores a tile with no band records at all, and getBlock treats such a block
    // as absent.
    void holdTile(uint16_t subband, uint16_t block, bool noData = false)
    {
        auto tile = std::make_unique<CachedTile>(noData ? 0 : image->bandCount());
        for (CachedTileBand& band : tile->bands)
            band.empty = false;
        cache.insert(TileKey(subband, block), std::move(tile));
    }
    MessageList list;
    TileCache cache;
    std::unique_ptr<QuibletDocumentImage> image;
};

} // namespace

TEST(QuibletDocumentImage, SchemasTheImageCannotJustifyAreRefused)
{
    const std::vector<uint32_t> one = {64};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int status;
    };
    // Accepted versions run from 0.5.7 through 1.0.9. A chunk width of zero is refused only when a
    // grid has blocks to divide. 1 by 1 chunks in a 256 by 256 block make 65536 chunks, and 257 by
    // 256 blocks make 65792 blocks; both are refused. Columns of 0x7FFFFFFF plus 1 pass 31 bits.
    const std::vector<Case> cases = {
        {"complete", {info(64, 64), metadata(), grid(0, one, one), grid(1, one, one)}, 0},
        {"version 0.5.7", {info(64, 64, 1, {0, 5, 7}), metadata()}, 0},
        {"version 1.0.9", {info(64, 64, 1, {1, 0, 9}), metadata()}, 0},
        {"version 1.1.0", {info(64, 64, 1, {1, 1, 0}), metadata()}, 8002},
        {"no description", {metadata()}, 8004},
        {"no metadata", {info(64, 64)}, 3001},
        {"described twice", {info(64, 64), metadata(), info(64, 64, 2)}, 8004},
        {"grid first", {grid(0, one, one), info(64, 64), metadata()}, 8004},
        {"grid beyond the subbands", {info(64, 64), metadata(), grid(4, one, one)}, 8004},
        {"grid twice", {info(64, 64), metadata(), grid(0, one, one), grid(0, one, one)}, 8004},
        {"no bands", {info(64, 64, 1, {0, 7, 5}, {32, 32}, 0), metadata()}, 8004},
        {"seventeen bands", {info(64, 64, 1, {0, 7, 5}, {32, 32}, 17), metadata()}, 8004},
        {"32 levels", {info(64, 64, 32), metadata()}, 8004},
        {"no width", {info(0, 64), metadata()}, 8004},
        {"width beyond 31 bits", {info(0x80000000u, 64), metadata()}, 8004},
        {"zero chunk width under blocks", {info(64, 64, 1, {0, 7, 5}, {0, 32}), metadata(), grid(0, one, one)}, 8004},
        {"zero chunk size without blocks", {info(64, 64, 1, {0, 7, 5}, {0, 0}), metadata(), grid(0, {}, {})}, 0},
        {"more chunks than keys", {info(64, 64, 1, {0, 7, 5}, {1, 1}), metadata(), grid(0, {256}, {256})}, 8004},
        {"more blocks than keys", {info(64, 64), metadata(), grid(0, std::vector<uint32_t>(257, 1),
                                                                  std::vector<uint32_t>(256, 1))}, 8004},
        {"columns beyond 31 bits", {info(64, 64), metadata(), grid(0, {0x7FFFFFFFu, 1}, one)}, 8004},
    };
    for (const Case& c : cases) {
        int status = -1;
        parsedSource(schemaOf(c.steps), status);
        EXPECT_EQ(status, c.status) << c.name;
    }
    int status = -1;
    // Two bytes that do not form a message list fail before any image check is made.
    parsedSource({0x01, 0x02}, status);
    EXPECT_EQ(status, 32004);
}

TEST(QuibletDocumentImage, MetadataDecidesDither)
{
    for (bool noDither : {false, true}) {
        Built built({info(64, 64), metadata(noDither)});
        // Dither is allowed exactly when the metadata lacks NO_DITHER, and locking is enabled
        // either way.
        EXPECT_EQ(built.image->isDitherAllowed(), !noDither);
        EXPECT_TRUE(built.image->isLockingEnabled());
        EXPECT_EQ(built.image->metadata().contains("IMAGE::NO_DITHER"), noDither);
    }
}

TEST(QuibletDocumentImage, BlocksLieInTheirSubbandsGrid)
{
    Built built({info(300, 200, 1), metadata(), grid(0, {64, 64, 20}, {64, 30}), grid(1, {100}, {70})});
    for (uint16_t n = 0; n < 6; ++n)
        built.holdTile(0, n);
    built.holdTile(1, 0);
    OG2Block* block = built.image->getBlock(0, 5);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->index, 5u);
    EXPECT_EQ(block->rect, ImageRect(128, 64, 0, 147, 93, 0));
    // workBlock shows the block from the last getBlock call. Here that is block 5, whose 20 by 30
    // area fits in one 32 by 32 chunk.
    EXPECT_EQ(built.image->workBlock().chunkCount, 1u * 1u);   // 20 x 30 under 32 x 32 chunks

    block = built.image->getBlock(1, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(built.image->workBlock().chunkCount, 12u);   // 100 x 70: 4 x 3 chunks
    ASSERT_EQ(block->bands.size(), 1u);
    EXPECT_EQ(block->bands[0].chunkCount(), 12u);
    EXPECT_EQ(block->bands[0].chunkWidth, 32);

    // Subbands 2 and 3 had no grid: nothing there.
    EXPECT_EQ(built.image->getSubband(2).blockCount(), 0u);
    EXPECT_EQ(built.image->makeBlockIterator(2, ImageRect(0, 0, 0, 99, 99, 0))->current(), nullptr);
    // The grid of subband 0 is 3 by 2, so block indices run from 0 to 5.
    EXPECT_EQ(built.image->getBlock(0, 6), nullptr);
}

TEST(QuibletDocumentImage, IteratorYieldsTheHeldBlocksThatMeetTheRectangle)
{
    Built built({info(300, 200, 1), metadata(), grid(0, {64, 64, 20}, {64, 30})});
    built.holdTile(0, 0);
    built.holdTile(0, 2);
    built.holdTile(0, 3, true);   // sent with its no-data flag
    built.holdTile(0, 5);
    EXPECT_EQ(built.image->getBlock(0, 3), nullptr);
    EXPECT_EQ(built.image->getBlock(0, 1), nullptr);
    struct Case {
        ImageRect rect;
        std::vector<uint32_t> blocks;
    };
    // The columns span x 0-63, 64-127 and 128-147, and the rows span y 0-63 and 64-93. For
    // example, 127,63..128,64 touches blocks 1, 2, 4 and 5, of which only 2 and 5 are held.
    // 64..127 covers blocks 1 and 4, and neither is held.
    const std::vector<Case> cases = {
        {ImageRect(0, 0, 0, 147, 93, 0), {0, 2, 5}},
        {ImageRect(0, 0, 0, 1000, 1000, 0), {0, 2, 5}},
        {ImageRect(64, 0, 0, 127, 93, 0), {}},
        {ImageRect(127, 63, 0, 128, 64, 0), {2, 5}},
        {ImageRect(140, 90, 0, 140, 90, 0), {5}},
        {ImageRect(148, 0, 0, 200, 93, 0), {}},
        {ImageRect(0, 94, 0, 147, 100, 0), {}},
        {ImageRect(), {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> found;
        for (auto it = built.image->makeBlockIterator(0, c.rect); it->current(); it->next())
            found.push_back(it->current()->index);
        EXPECT_EQ(found, c.blocks) << c.rect.x0 << "," << c.rect.y0 << " " << c.rect.x1 << "," << c.rect.y1;
    }
}

TEST(QuibletDocumentImage, AbsentChunksReadAsChunksWithoutData)
{
    // A 64 by 64 block under 32 by 32 chunks has 2 by 2 = 4 chunks. Only chunk 3 receives a
    // packet.
    Built built({info(64, 64), metadata(), grid(0, {64}, {64})});
    built.holdTile(0, 0);
    auto packet = std::make_unique<CachedPacket>(1);
    packet->setBand(0, {0xFF, 0xA3, 0x12, 0x34, 0xFF, 0xA3});
    built.cache.insert(TileKey(0, 0, 3), std::move(packet));
    OG2Block* block = built.image->getBlock(0, 0);
    ASSERT_NE(block, nullptr);
    const OG2BandData& band = block->bands[0];
    ASSERT_EQ(band.chunkCount(), 4u);
    // Chunk 3 reports 4 bytes although the packet band holds 6.
    EXPECT_EQ(band.chunkSizes[3], 4);
    EXPECT_EQ(built.image->readChunk(band, 3)[2], 0x12);
    EXPECT_EQ(band.chunkSizes[0], 2);
    // Chunk 0 has no packet and reads as the two bytes checked below.
    const uint8_t* absent = built.image->readChunk(band, 0);
    EXPECT_EQ(absent[0], 0xFF);
    EXPECT_EQ(absent[1], 0xA3);
    // Reads beyond what a chunk holds are refused rather than served from elsewhere.
    EXPECT_EQ(thrownCode([&] { built.image->readAt(band.chunkPositions[3], 7); }), 8005);
    EXPECT_EQ(thrownCode([&] { built.image->readAt(99, 1); }), 8005);
    EXPECT_EQ(thrownCode([&] { built.image->readAt(-1, 1); }), 8005);
}

// A caller deletes the clone it asks for: it must be an image of its own, and the image's
// destruction never throws.
TEST(QuibletDocumentImage, CloneIsAnImageOfItsOwn)
{
    // Callers delete the clone, so destruction must not throw.
    static_assert(std::is_nothrow_destructible_v<QuibletDocumentImage>);
    Built built({info(300, 200, 1), metadata(false), grid(0, {64, 64, 20}, {64, 30})});
    built.holdTile(0, 5);
    std::unique_ptr<OG2Decoder> clone = built.image->clone();
    ASSERT_NE(clone.get(), built.image.get());
    auto* copy = dynamic_cast<QuibletDocumentImage*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width(), 300u);
    EXPECT_TRUE(copy->isDitherAllowed());
    OG2Block* block = copy->getBlock(0, 5);
    ASSERT_NE(block, nullptr);
    // The clone builds its own block objects, but their rectangles are the same as the source's.
    EXPECT_NE(block, built.image->getBlock(0, 5));
    EXPECT_EQ(block->rect, ImageRect(128, 64, 0, 147, 93, 0));
    // Destroying the clone gives back its share of the metadata.
    clone.reset();
    EXPECT_EQ(built.image->metadataPointer().useCount(), 2);   // the list's message and the image
}
