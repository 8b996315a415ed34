/*
 * Serves an image held in a stream container through ContainerItemServer. Each test opens an OG3
 * container from memory with Served, builds a request document with requestOf, and lists or parses
 * the answer with ChunkReader. The tests cover the schema document, answers given chunk by chunk,
 * and the statuses returned for requests that cannot be served.
 */
#include "format/container/ContainerItemServer.h"

#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "format/og3/BlockEntry.h"
#include "quiblet/document/ChunkStream.h"
#include "quiblet/document/DocumentChunks.h"
#include "tests/common/FaultyStream.h"
#include "tests/common/PatternPicture.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3ImageWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

// Members are built in declaration order. So the container is made on a stream that already
// exists, and the server is created after the container and factory list whose addresses it takes.
// The constructor opens the container and initialises the server, and each must return 0.
struct Served {
    explicit Served(const std::vector<uint8_t>& bytes) : stream(memoryStreamOf(bytes)), container(stream.get(), true)
    {
        EXPECT_EQ(container.open(), 0);
        EXPECT_EQ(server.init(), 0);
    }
    std::unique_ptr<QVDynamicMemStream> stream;
    StreamImageContainer container;
    ItemServerFactoryList factories;
    ContainerItemServer server{&container, &factories};
};

// Builds a request as a whole chunk document: begin, then whatever chunks the callback writes,
// then finish, all into an in-memory stream whose content is returned.
std::vector<uint8_t> requestOf(const std::function<void(ChunkWriter&)>& chunks)
{
    FaultyStream out;
    ChunkWriter writer(&out);
    EXPECT_EQ(writer.begin(), 0);
    chunks(writer);
    EXPECT_EQ(writer.finish(), 0);
    return out.content();
}

// (type, id) of every chunk of a document.
std::vector<std::pair<int, uint32_t>> chunkList(const std::vector<uint8_t>& document)
{
    FaultyStream in(document);
    ChunkReader reader(&in);
    std::vector<std::pair<int, uint32_t>> list;
    EXPECT_EQ(reader.open(), 0);
    // Type and id are recorded before each next(), until remaining() reaches zero, so the list
    // holds every chunk in file order.
    while (reader.remaining() != 0) {
        list.emplace_back(reader.type(), reader.id());
        EXPECT_EQ(reader.next(), 0);
    }
    return list;
}

} // namespace

TEST(ContainerItemServer, SchemaOfAnImageWithoutDataObjects)
{
    Served served(writeOG3Container(QuorvelTest::patternPicture(20, 12, 1)));
    FaultyStream out;
    ASSERT_EQ(served.server.writeSchemaDocument(out), 0);
    // An image without data objects yields only a type-3 and a type-5 chunk, both with id 0.
    EXPECT_EQ(chunkList(out.content()), (std::vector<std::pair<int, uint32_t>>{{3, 0}, {5, 0}}));
}

TEST(ContainerItemServer, AnswersChunkByChunk)
{
    Served served(writeOG3Container(QuorvelTest::patternPicture(20, 12, 1)));
    // A run list of three blocks with order kind 5 feeds both precinct chunks of the request
    // below.
    RunListWriter three;
    ASSERT_EQ(three.init(5, -1), 0);
    ASSERT_EQ(three.addRun(3, true), 0);
    ASSERT_EQ(three.flush(), 0);
    const std::vector<uint8_t> request = requestOf([&](ChunkWriter& w) {
        SkipChunk version;
        PrecinctChunk lengths(0, &three);
        PrecinctChunk beyond(1, &three);
        RawBlobChunk ignored(0, nullptr);
        ValueChunk description;
        description.header() = DBObjectHeader(1, -1, -1, 0, 255, 255);
        EXPECT_EQ(w.writeChunk(version), 0);
        EXPECT_EQ(w.writeChunk(lengths), 0);
        EXPECT_EQ(w.writeChunk(beyond), 0);
        EXPECT_EQ(w.writeChunk(ignored), 0);
        EXPECT_EQ(w.writeChunk(description), 0);
    });
    FaultyStream in(request);
    FaultyStream out;
    ASSERT_EQ(served.server.answerRequestDocument(in, out), 0);
    // Five request chunks give four answer chunks: type 3 first and type 5 last, as in the schema
    // document, with a type-7 packet chunk and a type-1 status chunk between them.
    EXPECT_EQ(chunkList(out.content()), (std::vector<std::pair<int, uint32_t>>{{3, 0}, {7, 0}, {1, 0}, {5, 0}}));

    // The three packets of the type-7 answer: lengths and slope estimates, or a single 00.
    FaultyStream answer(out.content());
    ChunkReader reader(&answer);
    ASSERT_EQ(reader.open(), 0);
    // One next() steps past the leading type-3 chunk, so readContent lands on the type-7 packets.
    ASSERT_EQ(reader.next(), 0);
    CompressedBlobChunk packets;
    ASSERT_EQ(reader.readContent(packets), 0);
    EXPECT_TRUE(packets.compressed());
    // The run covers three blocks, so three entries are read. None of them carries data, and any
    // entry that carries a length must also carry a nonzero slope.
    for (int i = 0; i < 3; ++i) {
        BlockEntry entry;
        bool length = false, data = false;
        ASSERT_EQ(entry.read(*packets.data(), length, data), 0);
        EXPECT_FALSE(data);
        if (length) {
            EXPECT_NE(entry.slope, 0);
        }
    }
    // A further one-byte read must return nothing, which proves the blob held exactly those three
    // entries.
    uint8_t extra;
    EXPECT_EQ(packets.data()->read(&extra, 1), 0u);
    ASSERT_EQ(reader.next(), 0);
    IntChunk status;
    ASSERT_EQ(reader.readContent(status), 0);
    // The type-1 chunk reports DB_STS_NOT_FOUND, because the container holds no object that
    // matches the kind-1 description in the request.
    EXPECT_EQ(status.value(), DB_STS_NOT_FOUND);
}

TEST(ContainerItemServer, RequestsThatCannotBeServedFail)
{
    Served served(writeOG3Container(QuorvelTest::patternPicture(20, 12, 1)));
    RunListWriter runs;
    ASSERT_EQ(runs.init(9, -1), 0);   // an order kind no cursor knows
    ASSERT_EQ(runs.addRun(3, true), 0);
    ASSERT_EQ(runs.flush(), 0);
    const struct {
        const char* what;
        std::vector<uint8_t> request;
        int status;
    } cases[] = {
        {"not a document", {'x', 'x', 'x', 'x', 0, 0, 0, 0}, 2005},
        {"unknown block order", requestOf([&](ChunkWriter& w) {
             RunListChunk chunk(0, &runs);
             EXPECT_EQ(w.writeChunk(chunk), 0);
         }),
         2009},
        {"an object of a kind without a body writer", requestOf([&](ChunkWriter& w) {
             ValueChunk chunk;
             chunk.header() = DBObjectHeader(4, -1, -1, 0, 255, 255);
             EXPECT_EQ(w.writeChunk(chunk), 0);
         }),
         2009},
        {"an embedded-image request for an OG3 image", requestOf([&](ChunkWriter& w) {
             FaultyStream empty;
             ImageRequestChunk chunk(0, &empty);
             EXPECT_EQ(w.writeChunk(chunk), 0);
         }),
         2010},
    };
    // A malformed document gives 2005, an unknown block order or an object kind without a body
    // writer gives 2009, and an embedded-image request against an OG3 image gives 2010.
    for (const auto& c : cases) {
        FaultyStream in(c.request);
        FaultyStream out;
        EXPECT_EQ(served.server.answerRequestDocument(in, out), c.status) << c.what;
    }
    OG3FileImageInfo* info = nullptr;
    // Image indexes -1 and 1 are both refused with 2009, the same status as the unserved request
    // kinds above.
    EXPECT_EQ(served.server.getImageInfo(-1, info), 2009);
    EXPECT_EQ(served.server.getImageInfo(1, info), 2009);
}
