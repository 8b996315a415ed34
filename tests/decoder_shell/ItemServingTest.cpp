// A host serving an Ondril image's Quiblet items through the decoder library's IItemAccess,
// in one process: the schema item, and request items named in hexadecimal whose answers carry
// exactly the coded pieces the test writer put into the file.
#include "decoder_shell/com/QVInterfaces.h"
#include "format/container/ContainerStatus.h"
#include "format/og3/BlockEntry.h"
#include "format/og3/BlockKeyCursor.h"
#include "format/og3/OG3ImageInfoRecord.h"
#include "quiblet/alloc/SubbandWeights.h"
#include "quiblet/document/ChunkStream.h"
#include "quiblet/document/DocumentChunks.h"
#include "format/og2/OG2GridFileDecoder.h"
#include "format/OndrilImageReader.h"
#include "format/og2/OG2ImageReader.h"
#include "quiblet/message/GuardedItemServerHolder.h"
#include "quiblet/message/ItemNames.h"
#include "quiblet/message/MessageList.h"
#include "quiblet/message/RequestPlanner.h"
#include "quiblet/message/TileCache.h"
#include "tests/common/FaultyStream.h"
#include "tests/common/PatternPicture.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/common/TestByteBufferClass.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG2ImageWriter.h"
#include "tools/writers/OG3ImageWriter.h"
#include "tools/writers/OG3MosaicWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Quorvel;
using namespace QVTest;
using QuorvelTest::FaultyStream;

namespace {

// Copies the stream's first size() bytes; its current position plays no part.
std::vector<uint8_t> contentOf(QVDynamicMemStream* stream)
{
    return std::vector<uint8_t>(stream->data(), stream->data() + stream->size());
}

// One chunk as parseDocument took it apart. The value is set only for int chunks and the header
// only for value blobs; other fields stay empty.
struct ParsedChunk {
    int type;
    uint32_t id;
    std::vector<uint8_t> data;   // blob data (inflated), int value bytes, or a value header's body
    DBObjectHeader header;
    int32_t value = 0;
};

// Every chunk of a document, as the client would take it apart.
int parseDocument(const std::vector<uint8_t>& bytes, std::vector<ParsedChunk>& chunks)
{
    // The reader runs over its own stream of the bytes. A nonzero status from open, from reading a
    // chunk or from moving to the next ends the parse with that status, and the chunks read so far
    // stay in the vector.
    FaultyStream in(bytes);
    ChunkReader reader(&in);
    if (const int status = reader.open())
        return status;
    while (reader.remaining() != 0) {
        // Type and id are taken from the chunk before its content is read, so skipped chunk types
        // are still listed, with empty data.
        ParsedChunk parsed{reader.type(), reader.id(), {}, {}};
        int status = 0;
        switch (reader.type()) {
        case CHUNK_INT: {
            IntChunk chunk;
            status = reader.readContent(chunk);
            parsed.value = chunk.value();
            break;
        }
        case CHUNK_VERSION: {
            VersionChunk chunk;
            status = reader.readContent(chunk);
            break;
        }
        // A value blob keeps both its header and the body that follows it.
        case CHUNK_VALUE_BLOB: {
            ValueBlobChunk chunk;
            status = reader.readContent(chunk);
            if (status == 0) {
                parsed.header = chunk.header();
                parsed.data = contentOf(chunk.body());
            }
            break;
        }
        // These three kinds share one chunk class, told apart by the type it is built with.
        case CHUNK_COMPRESSED_BLOB:
        case CHUNK_IMAGE_SCHEMA:
        case CHUNK_IMAGE_ANSWER: {
            BlobChunk chunk(reader.type());
            status = reader.readContent(chunk);
            if (status == 0)
                parsed.data = contentOf(chunk.data());
            break;
        }
        case CHUNK_RAW_BLOB: {
            RawBlobChunk chunk;
            status = reader.readContent(chunk);
            if (status == 0)
                parsed.data = contentOf(chunk.data());
            break;
        }
        // Unlisted types are skipped rather than failed, so a document with other chunks still
        // parses.
        default: status = reader.skipContent(); break;
        }
        if (status)
            return status;
        chunks.push_back(std::move(parsed));
        if (const int next = reader.next())
            return next;
    }
    return 0;
}

// A request document of the given chunks, named in hexadecimal.
std::string requestName(const std::function<void(ChunkWriter&)>& chunks)
{
    // The document is written, read back and hex-encoded. Failures are only recorded with EXPECT,
    // so a broken request still yields a name for the test to send.
    FaultyStream document;
    ChunkWriter writer(&document);
    EXPECT_EQ(writer.begin(), 0);
    chunks(writer);
    EXPECT_EQ(writer.finish(), 0);
    FaultyStream in(document.content());
    FaultyStream name;
    EXPECT_EQ(hexEncodeStream(in, name), 0);
    return std::string(name.content().begin(), name.content().end());
}

// Plans requests for the region, has `ask` answer each (request bytes in, answer message list
// out) and stores the answers, until the planner has nothing left to ask or five rounds went by;
// the planner's last status, and the rounds answered.
int serveUntilComplete(const SchemaRequestGrid& grid, TileCache& cache, const ImageRect& rect, int level,
                       const std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>& ask, int& rounds)
{
    // rounds ends as the count of answered rounds. If the first plan already returns nonzero it
    // stays 0, and if planning never returns nonzero the loop stops after five rounds with status
    // 0.
    int status = 0;
    for (rounds = 0; rounds < 5; ++rounds) {
        FaultyStream request;
        // Each plan looks at the cache, so what the previous round stored decides what this round
        // asks for.
        status = planRegionRequest(request, grid, cache, rect, level);
        if (status != 0)
            break;
        const std::vector<uint8_t> answer = ask(request.content());
        FaultyStream answerIn(answer);
        EXPECT_EQ(storeResponse(answerIn, uint32_t(grid.bandCount()), cache), 0);
    }
    return status;
}

// Every tile and packet the cache holds is the coded data of the older-generation file; some of
// both are there.
void expectCacheHoldsTheFile(TileCache& cache, const SchemaRequestGrid& grid, const std::vector<uint8_t>& file)
{
    // The file is read directly, beside the served path, to give the data the cache is compared
    // to.
    auto stream = memoryStreamOf(file);
    OG2ImageReader direct(stream.get(), nullptr, 5);
    auto* decoder = dynamic_cast<OG2GridFileDecoder*>(direct.nativeDecoder());
    ASSERT_NE(decoder, nullptr);
    OG2AccessScope access(*decoder);
    int tiles = 0, packets = 0;
    // Block numbers run row by row within each subband: with 3 columns, row 1 column 2 is block 5.
    for (uint32_t s = 0; s < grid.subbandCount(); ++s) {
        const size_t columns = grid.columnWidths(s).size();
        for (size_t row = 0; row < grid.rowHeights(s).size(); ++row)
            for (size_t column = 0; column < columns; ++column) {
                const uint16_t b = uint16_t(row * columns + column);
                // Tiles not in the cache are skipped, so only what was stored is checked; the
                // counts at the end make sure some was.
                auto* tile = dynamic_cast<CachedTile*>(cache.findAndTouch(TileKey(uint16_t(s), b)));
                if (!tile)
                    continue;
                ++tiles;
                // Each cached tile must be a block the file holds, with as many bands. A band
                // absent from the file is an empty band in the cache.
                ASSERT_FALSE(decoder->isBlockAbsent(s, uint32_t(row), uint32_t(column)));
                OG2Block* block = decoder->getBlock(s, uint32_t(decoder->getBlockNumber(s, uint32_t(row), uint32_t(column))));
                ASSERT_EQ(tile->bands.size(), block->bands.size());
                for (size_t band = 0; band < block->bands.size(); ++band) {
                    const OG2BandData& data = block->bands[band];
                    ASSERT_EQ(tile->bands[band].empty, !data.present);
                    if (!data.present)
                        continue;
                    // The header's first 16 bytes must match the file's counts, the data its
                    // symbols and the value its step.
                    EXPECT_EQ(std::memcmp(tile->bands[band].header, data.counts, 16), 0);
                    EXPECT_EQ(tile->bands[band].data, data.symbols);
                    EXPECT_EQ(tile->bands[band].value, data.step);
                }
                // A block's packets are looked up by index from 0, and the search stops at the
                // first index not cached.
                for (uint16_t i = 0; i < 0xFFFF; ++i) {
                    auto* packet = dynamic_cast<CachedPacket*>(cache.findAndTouch(TileKey(uint16_t(s), b, i)));
                    if (!packet)
                        break;
                    ++packets;
                    for (size_t band = 0; band < block->bands.size(); ++band) {
                        const OG2BandData& data = block->bands[band];
                        // Bands the file lacks, or whose chunk count does not reach this index,
                        // are not compared.
                        if (!data.present || i >= data.chunkCount())
                            continue;
                        const uint8_t* bytes = decoder->readChunk(data, i);
                        // Each band's packet must equal the file's chunk bytes, chunkSizes[i] plus
                        // 2 bytes long.
                        EXPECT_EQ(packet->bands[band],
                                  std::vector<uint8_t>(bytes, bytes + data.chunkSizes[i] + 2));
                    }
                }
            }
    }
    EXPECT_GT(tiles, 0);
    // More packets than tiles means at least one cached tile brought more than one packet.
    EXPECT_GT(packets, tiles);
}

class ItemServingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The decoder library is registered before COM starts on this thread in the multithreaded
        // model. The test's byte-buffer class must be registered as well.
        ASSERT_EQ(runRegsvr(QV_REGSVR, QV_DECODER_LIBRARY), 0);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(buffers.registered());
    }
    void TearDown() override
    {
        // Item access is released before the decoder. The live-buffer count checked after
        // CoUninitialize shows that every buffer of the test's class made during the test was
        // released.
        if (items)
            items->Release();
        if (decoder)
            decoder->Release();
        CoUninitialize();
        EXPECT_EQ(ScopedByteBufferClass::liveBuffers(), 0);
    }

    // Opens the bytes; `served`: the object offers item access, else it must refuse it.
    void open(const std::vector<uint8_t>& bytes, bool served = true)
    {
        // Any earlier item access is dropped first, so a test can open a second file.
        if (items)
            items->Release();
        items = nullptr;
        // The bytes are opened from a file in the scoped registry's folder. The lookup must give
        // S_OK when served and E_NOINTERFACE otherwise; in the test that refuses, items is then
        // expected to stay null.
        ASSERT_EQ(openRegisteredDecoder(registry.folder() + "/served.ond", bytes, decoder), S_OK);
        ASSERT_EQ(decoder->QueryInterface(IID_IItemAccess, reinterpret_cast<void**>(&items)),
                  served ? S_OK : E_NOINTERFACE);
    }

    // The item's bytes; hr receives GetItem's result. A null name asks for the schema.
    std::vector<uint8_t> item(const char* name, HRESULT& hr, bool terminated = false)
    {
        // With terminated set, the text buffer is made with its terminator; a null name sends a
        // null buffer.
        HostByteBuffer* buffer = name ? HostByteBuffer::createText(name, terminated) : nullptr;
        IByteBuffer* out = nullptr;
        hr = items->GetItem(buffer, &out);
        // The name buffer is released once GetItem returns. The answer is copied out and released,
        // so no buffer outlives the call.
        if (buffer)
            buffer->Release();
        std::vector<uint8_t> bytes;
        if (out) {
            void* data = nullptr;
            int size = 0;
            EXPECT_EQ(out->GetDataAndSize(&data, &size), S_OK);
            bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            out->Release();
        }
        return bytes;
    }

    ScopedRegistry registry;
    ScopedByteBufferClass buffers;
    IImageDecoder* decoder = nullptr;
    IItemAccess* items = nullptr;
};

} // namespace

TEST_F(ItemServingTest, ContainerServesItsSchemaAndTheSegmentsARunListAsksFor)
{
    // A 70 by 45 picture of 3 bands, in 3 levels of 16-pixel blocks, placed by a georeference.
    const OG3PixelImage image = QuorvelTest::patternPicture(70, 45, 3);
    OG3WriteOptions options;
    options.levels = 3;
    options.blockSize = 16;
    options.geo = OG3GeoPlacement{10, 20, 80, -25, 1, 1};
    open(writeOG3Container(image, options));
    // The writer's own record of the image is used to walk the same block keys the server walks.
    const OG3ImageInfoRecord record = og3WriterRecord(image, options);

    // Schema: the version, the image description and its georeference, all of image 0.
    HRESULT hr = E_FAIL;
    const std::vector<uint8_t> schema = item("schema", hr);
    ASSERT_EQ(hr, S_OK);
    // A null name must give the same bytes as the name schema.
    EXPECT_EQ(item(nullptr, hr), schema);
    std::vector<ParsedChunk> chunks;
    ASSERT_EQ(parseDocument(schema, chunks), 0);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, CHUNK_VERSION);
    EXPECT_EQ(chunks[1].type, CHUNK_VALUE_BLOB);
    EXPECT_EQ(chunks[1].header.kind, 1);
    EXPECT_EQ(chunks[2].type, CHUNK_VALUE_BLOB);
    EXPECT_EQ(chunks[2].header.kind, 2);
    // The georeference blob has id1 3, and its body is 4 bytes longer than the georeference
    // payload.
    EXPECT_EQ(chunks[2].header.id1, 3);
    EXPECT_EQ(chunks[2].data.size(), 4u + geoRecordPayload(*options.geo).size());

    // Every segment wanted but the first 5: lengths first, then the bytes.
    std::map<std::tuple<int, int, int, int>, const OG3Packet*> stored;
    // The packets the encoder makes for the same image and options are what the server should hand
    // back. They are found by subband, block, band and bit plane.
    const std::vector<OG3Packet> packets = encodeOG3Packets(record, image, options);
    for (const OG3Packet& p : packets)
        stored[{p.key.subband, p.key.blockNumber, p.key.band, p.key.bitPlane}] = &p;
    BlockKeyCursor cursor;
    // Counting every key of the cursor gives the total. The run list then skips the first 5 keys
    // and wants the other total minus 5.
    ASSERT_TRUE(cursor.init(record, 5));
    uint64_t total = 0;
    for (cursor.reset(); cursor.key().isNotEnd(); cursor.advance(1))
        ++total;
    RunListWriter runs;
    ASSERT_EQ(runs.init(5, -1), 0);
    ASSERT_EQ(runs.addRun(5, false), 0);
    ASSERT_EQ(runs.addRun(total - 5, true), 0);
    ASSERT_EQ(runs.flush(), 0);
    // The lengths request holds a skip chunk, a precinct chunk for image 0 and a run-list chunk
    // for image 7.
    const std::string lengths = requestName([&](ChunkWriter& w) {
        SkipChunk version;
        PrecinctChunk request(0, &runs);
        RunListChunk beyond(7, &runs);   // no image 7: a status chunk stands in
        EXPECT_EQ(w.writeChunk(version), 0);
        EXPECT_EQ(w.writeChunk(request), 0);
        EXPECT_EQ(w.writeChunk(beyond), 0);
    });
    const std::vector<uint8_t> lengthAnswer = item(lengths.c_str(), hr);
    ASSERT_EQ(hr, S_OK);
    chunks.clear();
    ASSERT_EQ(parseDocument(lengthAnswer, chunks), 0);
    // The answer has three chunks in order: a version, a compressed blob of lengths for image 0,
    // and a NOT_FOUND status for image 7.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, CHUNK_VERSION);
    EXPECT_EQ(chunks[1].type, CHUNK_COMPRESSED_BLOB);
    EXPECT_EQ(chunks[2].type, CHUNK_INT);
    EXPECT_EQ(chunks[2].value, DB_STS_NOT_FOUND);
    const std::vector<uint8_t> lengthPackets = chunks[1].data;

    // The same runs, sent as a run-list chunk for image 0, are answered with one raw blob holding
    // the segment data.
    const std::string data = requestName([&](ChunkWriter& w) {
        RunListChunk request(0, &runs);
        EXPECT_EQ(w.writeChunk(request), 0);
    });
    const std::vector<uint8_t> dataAnswer = item(data.c_str(), hr);
    ASSERT_EQ(hr, S_OK);
    chunks.clear();
    ASSERT_EQ(parseDocument(dataAnswer, chunks), 0);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].type, CHUNK_RAW_BLOB);

    // Both answers are walked in cursor order from index 5 on, one entry from each stream per key.
    FaultyStream lengthIn(lengthPackets), dataIn(chunks[0].data);
    uint64_t index = 0, withData = 0;
    for (cursor.reset(); cursor.key().isNotEnd(); cursor.advance(1), ++index) {
        if (index < 5)
            continue;
        const BlockKey key = cursor.key();
        BlockEntry entry;
        bool length = false, bytes = false;
        ASSERT_EQ(entry.read(lengthIn, length, bytes), 0);
        // The lengths answer never carries segment bytes.
        EXPECT_FALSE(bytes);
        ASSERT_EQ(entry.read(dataIn, length, bytes), 0);
        const auto found = stored.find({key.subband, key.blockNumber, key.band, key.bitPlane});
        // A key the encoder made no packet for must have neither a length nor bytes.
        if (found == stored.end()) {
            EXPECT_FALSE(length || bytes) << index;
            continue;
        }
        ++withData;
        ASSERT_TRUE(length && bytes) << index;
        // A key with a packet has both. Its slope is the slope key of the block's estimate, and
        // its bytes are the encoder's.
        EXPECT_EQ(entry.slope, slopeKeyOf(blockSlopeEstimate(key, record)));
        ASSERT_EQ(entry.size, found->second->bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(entry.data, entry.data + entry.size), found->second->bytes);
    }
    EXPECT_GT(withData, 0u);
    // Both streams must end right after the last key, so a one-byte read yields nothing.
    uint8_t extra = 0;
    EXPECT_EQ(lengthIn.read(&extra, 1), 0u);
    EXPECT_EQ(dataIn.read(&extra, 1), 0u);
}

TEST_F(ItemServingTest, BrokenRequestsFail)
{
    // A 16 by 16 one-band container; each name below must make GetItem fail.
    open(writeOG3Container(QuorvelTest::patternPicture(16, 16, 1)));
    HRESULT hr = S_OK;
    for (const char* name : {"", "GG", "schema\0", "656F6E64FFFFFFFF", "656F6E64000000030140"}) {
        // The literal's embedded zero ends the C string, so this name differs from the schema
        // request only by being sent with its terminator.
        item(name, hr, std::string(name) == "schema");
        EXPECT_EQ(hr, E_FAIL) << name;
    }
}

TEST_F(ItemServingTest, OlderGenerationImageIsServedUntilThePlannerHasNothingLeftToAsk)
{
    // A 150 by 110 picture of 3 bands in 3 levels, with 32-pixel blocks split into 16-pixel
    // chunks.
    const OG3PixelImage image = QuorvelTest::patternPicture(150, 110, 3);
    OG2WriteOptions options;
    options.levels = 3;
    options.blockWidth = options.blockHeight = 32;
    options.chunkWidth = options.chunkHeight = 16;
    const std::vector<uint8_t> file = writeOG2File(image, options);
    open(file);

    HRESULT hr = E_FAIL;
    // The older-generation schema is read as a message list, not as a chunk document.
    const std::vector<uint8_t> schemaBytes = item("schema", hr);
    ASSERT_EQ(hr, S_OK);
    FaultyStream schemaIn(schemaBytes);
    MessageList schema;
    ASSERT_TRUE(schema.read(schemaIn));
    std::vector<int> types;
    for (const auto& message : schema)
        types.push_back(message->type());
    // The schema holds one type-3 and one type-4 message, then 3 * 3 + 1 = 10 of type 5.
    std::vector<int> expected = {3, 4};
    expected.insert(expected.end(), 3 * 3 + 1, 5);
    EXPECT_EQ(types, expected);
    SchemaRequestGrid grid;
    // The grid built from the schema is what the planner and the cache work against.
    ASSERT_TRUE(grid.assign(schema));

    // Plan, ask, store until nothing is left to ask for.
    TileCache cache(10000, -1);
    int rounds = 0;
    // The region from (20,10) to (60,44) is asked for at level 1 through the decoder's item
    // access. Each request is hex-encoded as the item name.
    const int status = serveUntilComplete(grid, cache, ImageRect(20, 10, 0, 60, 44, 0), 1,
                                          [&](const std::vector<uint8_t>& request) {
                                              FaultyStream requestIn(request);
                                              FaultyStream name;
                                              EXPECT_EQ(hexEncodeStream(requestIn, name), 0);
                                              const std::string text(name.content().begin(), name.content().end());
                                              std::vector<uint8_t> answer = item(text.c_str(), hr);
                                              EXPECT_EQ(hr, S_OK);
                                              return answer;
                                          },
                                          rounds);
    // One answered round covers the region; the next plan ends the loop with status 32006.
    EXPECT_EQ(status, 32006);
    EXPECT_EQ(rounds, 1);
    FaultyStream outside;
    // A region outside the image gets status 32005 from the planner at once.
    EXPECT_EQ(planRegionRequest(outside, grid, cache, ImageRect(500, 500, 0, 600, 600, 0), 1), 32005);

    // What the cache holds is what the file holds.
    expectCacheHoldsTheFile(cache, grid, file);
}

TEST_F(ItemServingTest, OlderGenerationRequestsOutsideTheProtocolFail)
{
    OG2WriteOptions options;
    options.levels = 2;
    // A two-level, one-band, 40 by 30 file with the writer's default block and chunk sizes.
    open(writeOG2File(QuorvelTest::patternPicture(40, 30, 1), options));
    HRESULT hr = S_OK;
    // Header and end only: an answer of header and end only.
    const std::vector<uint8_t> empty = item("FF0100000008717569626C6574000300000000FF02", hr);
    ASSERT_EQ(hr, S_OK);
    // The answer is 21 bytes long.
    EXPECT_EQ(empty.size(), 21u);
    // A group that starts with a type-9 message.
    item("FF0100000008717569626C6574000300000000FF0901000100000000FF02", hr);
    EXPECT_EQ(hr, E_FAIL);
    // Bytes that are no message list: answered as an empty request.
    const std::vector<uint8_t> noList = item("0102", hr);
    ASSERT_EQ(hr, S_OK);
    // Bytes that are not a message list get an answer of the same 21 bytes as the empty request.
    EXPECT_EQ(noList.size(), 21u);
}

namespace {

// A mosaic of an OG3 tile and, when `og2` is given, an older-generation file embedded beside it
// (else a second OG3 tile), both placed by georeferences.
std::vector<uint8_t> twoTileMosaic(const std::vector<uint8_t>* og2)
{
    // Both tiles use 2 levels and 16-pixel blocks and are placed in the same grid by placeInGrid.
    std::vector<OG3MosaicTile> tiles(2);
    tiles[0].image = QuorvelTest::patternPicture(40, 30, 3);
    tiles[0].options.levels = 2;
    tiles[0].options.blockSize = 16;
    tiles[0].geo = placeInGrid(1000, 2000, 1, 1, 0, 0, 40, 30);
    tiles[1].image = QuorvelTest::patternPicture(70, 50, 3);
    tiles[1].options.levels = 2;
    tiles[1].options.blockSize = 16;
    // With og2 given, the second tile also carries the embedded older-generation bytes.
    if (og2)
        tiles[1].embeddedOG2 = *og2;
    tiles[1].geo = placeInGrid(1000, 2000, 1, 1, 30, 12, 70, 50);
    return writeOG3Mosaic(tiles);
}

std::vector<uint8_t> embeddedTileFile()
{
    OG2WriteOptions options;
    options.levels = 2;
    options.blockWidth = options.blockHeight = 32;
    options.chunkWidth = options.chunkHeight = 16;
    return writeOG2File(QuorvelTest::patternPicture(70, 50, 3), options);
}

} // namespace

// The decoder object offers item access for containers of OG3 images alone: a container that
// embeds an older-generation image has none, whatever its server could answer.
TEST_F(ItemServingTest, MosaicsWithEmbeddedOlderGenerationTilesOfferNoItemAccess)
{
    const std::vector<uint8_t> og2 = embeddedTileFile();
    // With the embedded tile the lookup must be refused and items stays null. The two-OG3 mosaic
    // opened next does give item access.
    open(twoTileMosaic(&og2), false);
    EXPECT_EQ(items, nullptr);
    open(twoTileMosaic(nullptr));
    HRESULT hr = E_FAIL;
    std::vector<ParsedChunk> chunks;
    ASSERT_EQ(parseDocument(item("schema", hr), chunks), 0);
    ASSERT_EQ(hr, S_OK);
    std::vector<std::pair<int, uint32_t>> seen;
    // After the version, each tile adds two value blobs to the schema, listed under its id 0 or 1.
    for (const ParsedChunk& c : chunks)
        seen.emplace_back(c.type, c.id);
    const std::vector<std::pair<int, uint32_t>> expected = {
        {CHUNK_VERSION, 0}, {CHUNK_VALUE_BLOB, 0}, {CHUNK_VALUE_BLOB, 0}, {CHUNK_VALUE_BLOB, 1}, {CHUNK_VALUE_BLOB, 1}};
    EXPECT_EQ(seen, expected);
}

// In the library, the container's server hands an embedded older-generation image to a
// message-list server: the schema carries the image's message-list schema, and requests for it
// travel inside the container's documents until the planner has nothing left to ask.
TEST(ContainerItemServing, EmbeddedOlderGenerationTilesAreServedWithMessageLists)
{
    const std::vector<uint8_t> og2 = embeddedTileFile();
    auto file = memoryStreamOf(twoTileMosaic(&og2));
    // Here the reader is opened directly and the server attached to it without the decoder object,
    // so the embedded tile can be served.
    OndrilImageReader reader(file.get(), nullptr, 1);
    ASSERT_TRUE(reader.isOG3());
    ASSERT_TRUE(reader.hasOG2Data());
    GuardedItemServerHolder holder;
    holder.attach(reader, false);
    ASSERT_TRUE(holder.hasServer());

    FaultyStream schemaOut;
    ASSERT_EQ(holder.writeSchema(schemaOut), 0);
    std::vector<ParsedChunk> chunks;
    ASSERT_EQ(parseDocument(schemaOut.content(), chunks), 0);
    std::vector<std::pair<int, uint32_t>> seen;
    std::vector<uint8_t> tileSchema;
    // The embedded tile's schema chunk holds its message list, which is used below to build the
    // request grid.
    for (const ParsedChunk& c : chunks) {
        seen.emplace_back(c.type, c.id);
        if (c.type == CHUNK_IMAGE_SCHEMA)
            tileSchema = c.data;
    }
    // The second tile shows an image-schema chunk in place of its first value blob.
    const std::vector<std::pair<int, uint32_t>> expected = {
        {CHUNK_VERSION, 0}, {CHUNK_VALUE_BLOB, 0}, {CHUNK_VALUE_BLOB, 0}, {CHUNK_IMAGE_SCHEMA, 1}, {CHUNK_VALUE_BLOB, 1}};
    EXPECT_EQ(seen, expected);
    FaultyStream schemaIn(tileSchema);
    MessageList schema;
    ASSERT_TRUE(schema.read(schemaIn));
    SchemaRequestGrid grid;
    ASSERT_TRUE(grid.assign(schema));
    EXPECT_EQ(grid.bandCount(), 3);

    TileCache cache(10000, -1);
    int rounds = 0;
    // Each message-list request is wrapped in an image-request chunk for tile 1 and hex-encoded as
    // a request name. The answer must be a single image-answer chunk of tile 1, and its data is
    // the message list to store.
    const int status = serveUntilComplete(grid, cache, ImageRect(5, 3, 0, 60, 44, 0), 0,
                                          [&](const std::vector<uint8_t>& list) {
                                              const std::string name = requestName([&](ChunkWriter& w) {
                                                  FaultyStream request(list);
                                                  ImageRequestChunk chunk(1, &request);
                                                  EXPECT_EQ(w.writeChunk(chunk), 0);
                                              });
                                              FaultyStream nameIn(std::vector<uint8_t>(name.begin(), name.end()));
                                              FaultyStream answer;
                                              EXPECT_EQ(holder.answer(nameIn, answer), 0);
                                              std::vector<ParsedChunk> parts;
                                              EXPECT_EQ(parseDocument(answer.content(), parts), 0);
                                              EXPECT_EQ(parts.size(), 1u);
                                              if (parts.size() != 1 || parts[0].type != CHUNK_IMAGE_ANSWER ||
                                                  parts[0].id != 1)
                                                  return std::vector<uint8_t>{};
                                              return parts[0].data;
                                          },
                                          rounds);
    EXPECT_EQ(status, 32006);
    EXPECT_EQ(rounds, 1);
    // The cache is compared to the embedded file itself, which the checker reads directly.
    expectCacheHoldsTheFile(cache, grid, og2);
}
