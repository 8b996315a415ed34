// A Quiblet document taken apart chunk by chunk with the reader of each chunk type, run lists
// read run by run.
#include "format/container/ContainerItemServer.h"
#include "format/container/ImageContainer.h"
#include "quiblet/document/ChunkStream.h"
#include "quiblet/document/DocumentChunks.h"
#include "quiblet/message/CompositeItemServer.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"

#include <memory>

using namespace Quorvel;

namespace {

// Maps a chunk type to a fresh, empty chunk of the matching class. The compressed-blob type and
// the three image types share BlobChunk, which is given the type. Any other type gives null, and
// the loop below then skips that chunk's content.
std::unique_ptr<Chunk> readerFor(int type)
{
    switch (type) {
    case CHUNK_INT: return std::make_unique<IntChunk>();
    case CHUNK_SKIP: return std::make_unique<SkipChunk>();
    case CHUNK_VERSION: return std::make_unique<VersionChunk>();
    case CHUNK_VALUE: return std::make_unique<ValueChunk>();
    case CHUNK_VALUE_BLOB: return std::make_unique<ValueBlobChunk>();
    case CHUNK_PRECINCT: return std::make_unique<PrecinctChunk>();
    case CHUNK_RUN_LIST: return std::make_unique<RunListChunk>();
    case CHUNK_RAW_BLOB: return std::make_unique<RawBlobChunk>();
    case CHUNK_COMPRESSED_BLOB:
    case CHUNK_IMAGE_SCHEMA:
    case CHUNK_IMAGE_REQUEST:
    case CHUNK_IMAGE_ANSWER: {
        auto blob = std::make_unique<BlobChunk>(type);
        // Every blob-type chunk gets the same inflate limit, 1 << 20, that is 1,048,576.
        blob->setInflateLimit(1 << 20);
        return blob;
    }
    default: return nullptr;
    }
}

// The schema a container server writes for a mosaic of an OG3 tile and an embedded
// older-generation tile, and its answer to a request of every kind it answers.
void addServedDocuments(QVFuzz::SeedFolder& seeds, RunListWriter& runs)
{
    // The mosaic is built in memory from 20 by 14 three-band seed pixels.
    auto file = memoryStreamOf(QVFuzz::seedMosaicWithOG2Tile(QVFuzz::seedPixels(20, 14, 3), 1));
    StreamImageContainer images(file.get(), true);
    ItemServerFactoryList factories;
    appendEmbeddedServerFactories(factories, 1);
    {
        // The server lives in its own block, so it is destroyed before the factories it was given
        // are deleted below.
        ContainerItemServer server(&images, &factories);
        // Both seeds are added only when the container and the server both open; otherwise this
        // adds nothing.
        if (images.open() == 0 && server.init() == 0) {
            QVDynamicMemStream schema;
            schema.initialize(4096);
            schema.open();
            server.writeSchemaDocument(schema);
            seeds.add("mosaic-schema.eond", contentOf(schema));
            // An empty message list asks the embedded image for nothing.
            auto list = memoryStreamOf({0xFF, 0x01, 0, 0, 0, 8, 'q', 'u', 'i', 'b', 'l', 'e', 't', 0, 3, 0, 0, 0, 0,
                                        0xFF, 0x02});
            // The request's chunks in order: a skip chunk, precinct and run-list chunks over the
            // shared run list with first argument 0, then the embedded image request with first
            // argument 1, carrying the message list.
            SkipChunk version;
            PrecinctChunk lengths(0, &runs);
            RunListChunk data(0, &runs);
            ImageRequestChunk embedded(1, list.get());
            auto request = memoryStreamOf(QVFuzz::documentOf({&version, &lengths, &data, &embedded}));
            QVDynamicMemStream answer;
            answer.initialize(4096);
            answer.open();
            server.answerRequestDocument(*request, answer);
            seeds.add("mosaic-answer.eond", contentOf(answer));
        }
    }
    // The factories were created by appendEmbeddedServerFactories and are deleted here, after the
    // server that used them.
    for (ItemServerFactory* factory : factories)
        delete factory;
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    // One run list of 3 off, 70 on and 200 off runs, flushed before any chunk uses it, backs the
    // run chunks of every seed here and in addServedDocuments.
    RunListWriter runs;
    runs.init(5, -1);
    runs.addRun(3, false);
    runs.addRun(70, true);
    runs.addRun(200, false);
    runs.flush();
    const std::vector<uint8_t> text = {'p', 'a', 'y', 'l', 'o', 'a', 'd', 'p', 'a', 'y', 'l', 'o', 'a', 'd'};
    // The same fourteen bytes feed the compressed and the raw blob through separate streams, so
    // each chunk reads its own from the start.
    auto blobSource = memoryStreamOf(text);
    auto rawSource = memoryStreamOf(text);
    IntChunk status(2009);
    VersionChunk version;
    SkipChunk skip;
    PrecinctChunk header(1, &runs);
    RunListChunk data(2, &runs);
    CompressedBlobChunk packed(1, blobSource.get(), true);
    RawBlobChunk raw(3, rawSource.get());
    seeds.add("request.eond", QVFuzz::documentOf({&skip, &header, &data}));
    seeds.add("answer.eond", QVFuzz::documentOf({&version, &packed, &raw, &status}));
    addServedDocuments(seeds, runs);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto in = memoryStreamOf(std::vector<uint8_t>(data, data + size));
    ChunkReader reader(in.get());
    if (reader.open() != 0)
        return 0;
    // Reading stops when no chunk remains or after 10000 chunks.
    for (int chunks = 0; reader.remaining() != 0 && chunks < 10000; ++chunks) {
        std::unique_ptr<Chunk> chunk = readerFor(reader.type());
        // A known type is read into its chunk and an unknown one is skipped; any nonzero status
        // ends the run.
        const int status = chunk ? reader.readContent(*chunk) : reader.skipContent();
        if (status != 0)
            return 0;
        // Each chunk deriving from RunListChunkBase that holds a run list is rewound and read run
        // by run, stopping at the end or at the first read error.
        if (auto* runs = dynamic_cast<RunListChunkBase*>(chunk.get()); runs && runs->runs()) {
            runs->runs()->rewind();
            while (!runs->runs()->atEnd()) {
                uint64_t count = 0;
                bool wanted = false;
                if (runs->runs()->readRun(count, wanted) != 0)
                    break;
            }
        }
        // Moving to the next chunk can fail too, which also ends the run.
        if (reader.next() != 0)
            return 0;
    }
    return 0;
}
