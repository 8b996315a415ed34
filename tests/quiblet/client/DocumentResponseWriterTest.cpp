/*
 * Tests how a DocumentResponseWriter, built over the image reader of a parsed message-list source,
 * writes out what that source holds. Before the tile cache has anything the document is empty;
 * once it has a tile and packets, the document holds those messages. Metadata records are written
 * once for each time the key list names them. For an image fetched in full, the schema and answer
 * match a server's byte for byte. Helpers parse the written bytes back into a MessageList to
 * compare message types, and documents are written between beginAccess and endAccess.
 */
#include "quiblet/client/DocumentResponseWriter.h"

#include "quiblet/client/QuibletDocumentImage.h"
#include "quiblet/message/TileCache.h"
#include "tests/quiblet/client/MessageListFixture.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// The caller's list receives the parsed messages, so it can inspect them after the types are
// returned; a failed parse fails the test through EXPECT_TRUE.
std::vector<int> typesOf(const std::vector<uint8_t>& bytes, MessageList& list)
{
    FaultyStream in(bytes);
    EXPECT_TRUE(list.read(in));
    std::vector<int> types;
    for (const auto& m : list)
        types.push_back(m->type());
    return types;
}

// A one-band image of one 100 x 70 block under 32 x 32 chunks (12 of them).
std::unique_ptr<MessageListSource> oneBlockSource(bool dataType = false)
{
    // The info, metadata and grid messages are serialized and then parsed as a server schema would
    // be; the 12 chunks are ceil(100/32) = 4 across times ceil(70/32) = 3 down.
    MessageList schema;
    schema.append(infoMessage(100, 70, 1, 0));
    schema.append(metadataMessage(true, dataType));
    schema.append(gridMessage(0, {100}, {70}));
    int status = -1;
    auto source = parsedSource(bytesOf(schema), status);
    EXPECT_EQ(status, 0);
    return source;
}

std::vector<uint8_t> documentOf(MessageListSource& source)
{
    // The cast relies on the parsed source's reader being an OG2ImageReader.
    DocumentResponseWriter writer(*static_cast<OG2ImageReader*>(source.imageReader()));
    FaultyStream out;
    writer.beginAccess();
    EXPECT_EQ(writer.writeDocument(out), 0);
    writer.endAccess();
    return out.content();
}

} // namespace

TEST(DocumentResponseWriter, DocumentHoldsTheHeldBlocksAndTheirHeldChunks)
{
    auto source = oneBlockSource();
    MessageList nothing;
    EXPECT_EQ(typesOf(documentOf(*source), nothing), std::vector<int>());

    TileCache& cache = *source->tileCache();
    auto tile = std::make_unique<CachedTile>(1);
    tile->bands[0].empty = false;   // header all 0: no data bytes
    tile->bands[0].value = 2.5f;
    cache.insert(TileKey(0, 0), std::move(tile));
    // The third byte of each packet is its chunk number, so the two packets can be told apart once
    // they are read back.
    for (uint16_t chunk : {0, 5}) {
        auto packet = std::make_unique<CachedPacket>(1);
        packet->setBand(0, {0xFF, 0xA3, uint8_t(chunk), 0xFF, 0xA3});
        cache.insert(TileKey(0, 0, chunk), std::move(packet));
    }
    MessageList list(1);
    // At index 1 comes the tile's data message, and after it one packet message for each cached
    // chunk, in chunk order 0 then 5.
    EXPECT_EQ(typesOf(documentOf(*source), list), std::vector<int>({6, 10, 11, 11}));
    const auto& written = static_cast<const TileDataMessage&>(list.at(1));
    ASSERT_EQ(written.bands.size(), 1u);
    EXPECT_FALSE(written.bands[0].empty);
    // The band is marked non-empty but carries no bytes; its value of 2.5 is what passes through.
    EXPECT_TRUE(written.bands[0].data.empty());
    EXPECT_EQ(written.bands[0].value, 2.5f);
    EXPECT_EQ(static_cast<const PacketDataMessage&>(list.at(2)).index, 0u);
    EXPECT_EQ(static_cast<const PacketDataMessage&>(list.at(3)).index, 5u);
    EXPECT_EQ(static_cast<const PacketDataMessage&>(list.at(3)).bands[0],
              std::vector<uint8_t>({0xFF, 0xA3, 5, 0xFF, 0xA3}));
}

TEST(DocumentResponseWriter, MetadataCarriesEveryListedKeyTheImageHas)
{
    for (bool dataType : {false, true}) {
        auto source = oneBlockSource(dataType);
        DocumentResponseWriter writer(*static_cast<OG2ImageReader*>(source->imageReader()));
        MessageList list;
        writer.writeMetadata(list);
        // The record goes out once for each time the key list names it.
        const std::vector<uint8_t> bytes = bytesOf(list);
        const std::string text(bytes.begin(), bytes.end());
        int dataTypes = 0;
        // Each search restarts one character past the previous match, so every occurrence of the
        // key is counted.
        for (size_t at = text.find("IMAGE::DATA_TYPE"); at != std::string::npos; at = text.find("IMAGE::DATA_TYPE", at + 1))
            ++dataTypes;
        EXPECT_EQ(dataTypes, dataType ? 2 : 0);
        EXPECT_NE(text.find("IMAGE::NO_DITHER"), std::string::npos);
    }
}

// A document image that holds everything describes and answers as the server does.
TEST(DocumentResponseWriter, CompleteDocumentAnswersAsTheServer)
{
    OG2WriteOptions options;
    options.levels = 2;
    options.blockWidth = options.blockHeight = 16;
    options.chunkWidth = options.chunkHeight = 8;
    ServedOG2 served(writeOG2File(og2TestPixels(50, 37, 3), options));
    int status = -1;
    auto source = parsedSource(served.schema(), status);
    ASSERT_EQ(status, 0);
    const ImageRect whole(0, 0, 0, 49, 36, 0);
    FaultyStream request;
    bool needed = false;
    // Nothing is held before the first answer, so the request for the whole level-0 image must ask
    // for something.
    ASSERT_EQ(source->writeRegionRequest(request, whole, 0, needed), 0);
    ASSERT_TRUE(needed);
    const std::vector<uint8_t> answer = served.answer(request.content());
    FaultyStream requestIn(request.content()), answerIn(answer);
    ASSERT_EQ(source->applyResponse(requestIn, answerIn), 0);

    DocumentResponseWriter writer(*static_cast<OG2ImageReader*>(source->imageReader()));
    // requestAgain is a new stream over the same request bytes, because requestIn was already read
    // through by applyResponse.
    FaultyStream schema, again, requestAgain(request.content());
    writer.beginAccess();
    EXPECT_EQ(writer.writeSchema(schema), 0);
    EXPECT_EQ(writer.answer(requestAgain, again), 0);
    writer.endAccess();
    EXPECT_EQ(schema.content(), served.schema());
    EXPECT_EQ(again.content(), answer);
}

TEST(DocumentResponseWriter, OnlyDocumentImagesHaveOne)
{
    ServedOG2 served(writeOG2File(og2TestPixels(20, 20, 1)));
    // The reader here comes straight from a written file rather than from a parsed source, and the
    // constructor throws code 32011.
    EXPECT_EQ(thrownCode([&] { DocumentResponseWriter writer(served.reader); }), 32011);
}
