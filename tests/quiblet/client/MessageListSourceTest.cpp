/*
 * Tests a message-list source against a served OG2 file. A source parsed from the served schema
 * plans requests for a region and level, applies the answers to its tile cache, and decodes
 * through that cache. The results are compared with a direct decode of the same file. Other tests
 * check that held content is not asked for again, that save and load round-trip byte for byte,
 * that a cache file is replaced only by a save that succeeds, that inconsistent answers are
 * refused whole, and that corrupt chunks end a decode with a status.
 */
#include "quiblet/client/MessageListSource.h"

#include "quiblet/client/QuibletDocumentImage.h"
#include "quiblet/client/SourceFile.h"
#include "quiblet/message/TileCache.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/quiblet/client/MessageListFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// Blocks of 16 by 16 and chunks of 8 by 8 make even an 83 by 61 image span many blocks, so each
// region touches several tiles and packets.
OG2WriteOptions smallBlocks(int levels, bool dither)
{
    OG2WriteOptions options;
    options.levels = levels;
    options.blockWidth = options.blockHeight = 16;
    options.chunkWidth = options.chunkHeight = 8;
    options.dither = dither;
    options.step = 0.75f;
    return options;
}

int32_t levelSize(int32_t size, int level)
{
    // Positive levels halve per level, rounding up, and negative levels double per level. For
    // example, 83 at level 2 gives (83 + 3) >> 2 = 21, and 83 at level -1 gives 166. The 64-bit
    // sum keeps the rounding from overflowing near the 31-bit limit.
    return level < 0 ? size << -level : int32_t((int64_t(size) + (1 << level) - 1) >> level);
}

// Reads a whole file into memory. A file that cannot be opened yields an empty vector rather than
// an error.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class MessageListSourceTest : public OG2ConverterScope {
protected:
    // The returned Fetch holds `served` by reference, so the served file must outlive it. Every
    // request it answers adds one to `fetches`.
    Fetch fetchFrom(ServedOG2& served)
    {
        return [&served, this](const std::vector<uint8_t>& request) {
            ++fetches;
            return served.answer(request);
        };
    }
    int fetches = 0;
};

} // namespace

// Once the planner has nothing left to ask, the region decodes to exactly what a decode of the
// file gives, at every level, grey and colour, with and without dither.
TEST_F(MessageListSourceTest, CompleteRegionsDecodeAsTheFileDoes)
{
    struct Case {
        uint32_t width, height;
        int bands;
        bool dither;
        int level;
        // An empty rectangle is widened below to the full size of the level.
        ImageRect region;   // in pixels of the level; empty: the whole level
    };
    const std::vector<Case> cases = {
        {83, 61, 1, false, 0, ImageRect()},
        {83, 61, 3, false, 0, ImageRect(10, 7, 0, 50, 40, 0)},
        {83, 61, 3, true, 0, ImageRect(30, 20, 0, 82, 60, 0)},
        {83, 61, 3, true, 1, ImageRect()},
        {83, 61, 1, true, 2, ImageRect(3, 2, 0, 18, 14, 0)},
        {83, 61, 3, false, -1, ImageRect(20, 30, 0, 90, 70, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands, dither " << c.dither << ", level " << c.level);
        // Each case gets its own served file and a fresh source, so no case inherits tiles from
        // another.
        ServedOG2 served(writeOG2File(og2TestPixels(c.width, c.height, c.bands), smallBlocks(3, c.dither)));
        int status = -1;
        auto source = parsedSource(served.schema(), status);
        ASSERT_EQ(status, 0);
        // For example, 83 by 61 at level 1 becomes 0..41 by 0..30, because (83 + 1) >> 1 = 42 and
        // (61 + 1) >> 1 = 31.
        const ImageRect region = c.region.isEmpty()
                                     ? ImageRect(0, 0, 0, levelSize(int32_t(c.width), c.level) - 1,
                                                 levelSize(int32_t(c.height), c.level) - 1, 0)
                                     : c.region;
        EXPECT_FALSE(source->isComplete(region, c.level));
        // A single request and answer must be enough for any region at any level. Level -1 needs
        // only level-0 content.
        EXPECT_EQ(fetchUntilComplete(*source, fetchFrom(served), region, c.level), 1);
        // One band is decoded as grey and three bands as RGB, so the comparison matches the file's
        // own decode.
        const int32_t space = c.bands == 1 ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB;
        const OG2Decoded got = readThroughSource(*source, region, c.level, space, status);
        ASSERT_EQ(status, 0);
        const OG2Decoded want = decodeRegionU8(served.reader, region, c.level, space);
        EXPECT_EQ(got.samples, want.samples);
    }
}

// Before anything arrives the region still decodes, from nothing; what a smaller region
// fetched is not asked again for a larger one.
TEST_F(MessageListSourceTest, PartialContentDecodesAndIsNotAskedTwice)
{
    ServedOG2 served(writeOG2File(og2TestPixels(83, 61, 3), smallBlocks(3, false)));
    int status = -1;
    auto source = parsedSource(served.schema(), status);
    ASSERT_EQ(status, 0);
    const ImageRect whole(0, 0, 0, 82, 60, 0);
    // Decoding with an empty cache still succeeds. The pixels it gives are kept, to show below
    // that fetched content changes them.
    const OG2Decoded before = readThroughSource(*source, whole, 0, COLOR_SPACE_RGB, status);
    EXPECT_EQ(status, 0);

    bool needed = false;
    FaultyStream nothing;
    // At this point the level request for the whole of level 0 writes nothing and reports that
    // nothing is needed.
    EXPECT_EQ(source->writeLevelRequest(nothing, whole, 0, needed), 0);
    EXPECT_FALSE(needed);
    EXPECT_TRUE(nothing.content().empty());

    // Fetching a 21 by 21 corner first lets the later request for the whole image prove that it
    // leaves out what the corner already brought.
    ASSERT_EQ(fetchUntilComplete(*source, fetchFrom(served), ImageRect(0, 0, 0, 20, 20, 0), 0), 1);
    const uint32_t held = source->tileCache()->count();
    FaultyStream request;
    ASSERT_EQ(source->writeRegionRequest(request, whole, 0, needed), 0);
    EXPECT_TRUE(needed);
    FaultyStream requestIn(request.content()), answer(served.answer(request.content()));
    ASSERT_EQ(source->applyResponse(requestIn, answer), 0);
    EXPECT_TRUE(source->isComplete(whole, 0));
    // The cache must have grown, so the second answer held tiles that the first did not.
    EXPECT_GT(source->tileCache()->count(), held);
    const OG2Decoded after = readThroughSource(*source, whole, 0, COLOR_SPACE_RGB, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(before.samples, after.samples);
    EXPECT_EQ(after.samples, decodeRegionU8(served.reader, whole, 0, COLOR_SPACE_RGB).samples);

    // Everything held: nothing written, not needed, success.
    FaultyStream again;
    // `needed` is set to true first, to show that the call clears it rather than leaving it
    // unchanged.
    needed = true;
    EXPECT_EQ(source->writeRegionRequest(again, whole, 0, needed), 0);
    EXPECT_FALSE(needed);
    EXPECT_TRUE(again.content().empty());
    // A region wholly outside the 83 by 61 image is refused with a status and never becomes
    // complete.
    EXPECT_EQ(source->writeRegionRequest(again, ImageRect(500, 500, 0, 600, 600, 0), 0, needed), 32005);
    EXPECT_FALSE(source->isComplete(ImageRect(500, 500, 0, 600, 600, 0), 0));
}

// What a source saved serves the same pixels to a new source made from the schema alone, and
// saves back to the same bytes.
TEST_F(MessageListSourceTest, SavedContentServesTheSamePixelsWithoutTheServer)
{
    std::vector<uint8_t> schema, saved;
    OG2Decoded first;
    const ImageRect region(5, 4, 0, 60, 50, 0);
    int status = -1;
    {
        ServedOG2 served(writeOG2File(og2TestPixels(83, 61, 3), smallBlocks(3, true)));
        schema = served.schema();
        auto source = parsedSource(schema, status);
        ASSERT_EQ(status, 0);
        FaultyStream refused;
        EXPECT_EQ(source->save(refused), 32001);   // nothing held yet
        // The region is fetched at level 1, so the saved content covers a reduced level.
        ASSERT_EQ(fetchUntilComplete(*source, fetchFrom(served), region, 1), 1);
        first = readThroughSource(*source, region, 1, COLOR_SPACE_RGB, status);
        ASSERT_EQ(status, 0);
        FaultyStream out;
        ASSERT_EQ(source->save(out), 0);
        saved = out.content();
    }
    auto reopened = parsedSource(schema, status);
    ASSERT_EQ(status, 0);
    FaultyStream in(saved);
    // The new source has only the schema and the saved bytes, and no server.
    ASSERT_EQ(reopened->load(in), 0);
    EXPECT_TRUE(reopened->isComplete(region, 1));
    EXPECT_EQ(readThroughSource(*reopened, region, 1, COLOR_SPACE_RGB, status).samples, first.samples);
    EXPECT_EQ(status, 0);
    FaultyStream again;
    ASSERT_EQ(reopened->save(again), 0);
    // Saving again after a load must give identical bytes, so load keeps everything that save
    // wrote.
    EXPECT_EQ(again.content(), saved);
}

// The user's cache file is replaced only by a complete save.
TEST_F(MessageListSourceTest, CacheFileIsReplacedOnlyByACompleteSave)
{
    QVTest::TemporaryDirectory folder;
    const std::string path = folder.path() + "/document.cache";
    ServedOG2 served(writeOG2File(og2TestPixels(40, 30, 1), smallBlocks(2, false)));
    int status = -1;
    auto source = parsedSource(served.schema(), status);
    ASSERT_EQ(status, 0);
    {
        // "kept" is the marker content that a failed save must leave untouched.
        std::ofstream(path, std::ios::binary) << "kept";
    }
    // The source holds nothing yet, so the save fails and the existing file must still hold
    // "kept".
    EXPECT_EQ(saveSourceToFile(*source, path.c_str()), 32001);
    EXPECT_EQ(fileBytes(path), std::vector<uint8_t>({'k', 'e', 'p', 't'}));

    const ImageRect whole(0, 0, 0, 39, 29, 0);
    ASSERT_EQ(fetchUntilComplete(*source, fetchFrom(served), whole, 0), 1);
    ASSERT_EQ(saveSourceToFile(*source, path.c_str()), 0);
    FaultyStream out;
    ASSERT_EQ(source->save(out), 0);
    EXPECT_EQ(fileBytes(path), out.content());
    // Saving into a folder that does not exist fails with the same status as an empty save.
    EXPECT_EQ(saveSourceToFile(*source, (folder.path() + "/missing/document.cache").c_str()), 32001);

    auto reopened = parsedSource(served.schema(), status);
    ASSERT_EQ(loadSourceFromFile(*reopened, path.c_str()), 0);
    EXPECT_TRUE(reopened->isComplete(whole, 0));
    // Loading a file that does not exist gives its own status, different from the save failures.
    EXPECT_EQ(loadSourceFromFile(*reopened, (folder.path() + "/none").c_str()), 32004);
}

// Answers are outside input: what does not hold together is refused whole, and an image
// description inside an answer does not change how many band records the answer carries.
TEST_F(MessageListSourceTest, AnswersThatDoNotHoldTogetherAreRefused)
{
    ServedOG2 served(writeOG2File(og2TestPixels(40, 30, 1), smallBlocks(2, false)));
    int status = -1;
    auto source = parsedSource(served.schema(), status);
    ASSERT_EQ(status, 0);

    // Builds a tile message with `bands` band records, only the first of them filled. Its first
    // header byte carries `length`, and its data is max(length, 0) bytes of 0x11, so a negative
    // length leaves the data empty.
    auto tileWith = [](uint32_t bands, int32_t length) {
        auto tile = std::make_unique<TileDataMessage>(bands, 0);
        tile->bands[0].empty = false;
        tile->bands[0].header[0] = uint8_t(length);
        tile->bands[0].data.assign(size_t(std::max(length, 0)), 0x11);
        return tile;
    };
    struct Case {
        const char* name;
        std::function<void(MessageList&)> build;
        int status;
    };
    // The band count comes from the schema, which has one band. A three-band description inside an
    // answer does not raise it: one band record is still accepted, and three band records or a
    // three-band packet are refused.
    const std::vector<Case> cases = {
        {"one tile",
         [&](MessageList& l) {
             l.append(std::make_unique<IndexMessage>(IndexMessage::SUBBAND, 0));
             l.append(tileWith(1, 3));
         },
         0},
        {"one band record after a three-band description",
         [&](MessageList& l) {
             l.append(infoMessage(40, 30, 3, 2));
             l.append(std::make_unique<IndexMessage>(IndexMessage::SUBBAND, 0));
             l.append(tileWith(1, 3));
         },
         0},
        {"three band records after a three-band description",
         [&](MessageList& l) {
             l.append(infoMessage(40, 30, 3, 2));
             l.append(std::make_unique<IndexMessage>(IndexMessage::SUBBAND, 0));
             l.append(tileWith(3, 3));
         },
         32001},
        {"packet with three bands",
         [&](MessageList& l) {
             l.append(std::make_unique<IndexMessage>(IndexMessage::SUBBAND, 0));
             l.append(std::make_unique<IndexMessage>(IndexMessage::BLOCK, 0));
             l.append(std::make_unique<PacketDataMessage>(3, 0));
         },
         32001},
    };
    for (const Case& c : cases) {
        MessageList list;
        c.build(list);
        FaultyStream request, answer(bytesOf(list));
        EXPECT_EQ(source->applyResponse(request, answer), c.status) << c.name;
    }
    // A header promising more bytes than the record carries, and one whose sum is negative.
    for (int32_t promised : {4, -2}) {
        MessageList list;
        list.append(std::make_unique<IndexMessage>(IndexMessage::SUBBAND, 0));
        list.append(tileWith(1, 3));
        std::vector<uint8_t> bytes = bytesOf(list);
        // The offset counts back from the end of the serialized list over the trailing fields
        // named in the comment. This lands on the first byte of the tile's 16-byte header, which
        // holds the length that tileWith wrote there.
        const size_t header = bytes.size() - 2 - 4 - 3 - 4 - 16;   // end, value, data, length, header
        // 4 promises one byte more than the 3 that follow. -2 is stored as the byte 0xFE.
        bytes[header] = uint8_t(promised);
        FaultyStream request, answer(bytes);
        EXPECT_EQ(source->applyResponse(request, answer), 32001) << promised;
    }
    // After all the refused answers, the image still has one band.
    EXPECT_EQ(source->documentImage()->bandCount(), 1u);
    auto* stored = dynamic_cast<CachedTile*>(source->tileCache()->find(TileKey(0, 0)));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->bands.size(), 1u);
    // The tile holds exactly the 3 bytes of 0x11 from the accepted answers, so no refused answer
    // wrote any part of itself.
    EXPECT_EQ(stored->bands[0].data, std::vector<uint8_t>(3, 0x11));
}

// Chunks that are no chunks fail the decode with a status, never reading beyond what arrived.
TEST_F(MessageListSourceTest, BrokenChunksFailTheDecodeWithAStatus)
{
    // With a single level, the only packet key (0, 0, 0) covers the decode of the whole image.
    ServedOG2 served(writeOG2File(og2TestPixels(40, 30, 1), smallBlocks(1, false)));
    int status = -1;
    auto source = parsedSource(served.schema(), status);
    ASSERT_EQ(status, 0);
    const ImageRect whole(0, 0, 0, 39, 29, 0);
    ASSERT_EQ(fetchUntilComplete(*source, fetchFrom(served), whole, 0), 1);
    for (const std::vector<uint8_t>& chunk : std::vector<std::vector<uint8_t>>{{0x00}, {0xFF}, {0x12, 0x34, 0x56}}) {
        // Each pass replaces the fetched packet with one band made of the bytes under test. The
        // region stays complete, so the decode reads only these bytes.
        auto packet = std::make_unique<CachedPacket>(1);
        packet->setBand(0, chunk);
        source->tileCache()->insert(TileKey(0, 0, 0), std::move(packet));
        // Only the status matters here; the returned pixels are discarded.
        readThroughSource(*source, whole, 0, COLOR_SPACE_GRAY, status);
        EXPECT_EQ(status, 8021) << chunk.size();
        // The failed read gave the image back: another thread can take it.
        std::thread other([&] {
            OG2AccessScope access(*source->documentImage());
        });
        other.join();
    }
}
