/*
 * Tests the chunked document format: the magic "eond", a big-endian byte total, then chunks, each
 * a byte 1, a flags byte, a type byte, a big-endian content length, an optional 4-byte id and the
 * content. Helpers build the expected bytes by hand and push a single chunk through ChunkWriter
 * and ChunkReader. The tests compare written documents with these hand-built frames, read every
 * chunk type back, walk several chunks while skipping an unknown type, and check the status each
 * damaged document yields.
 */
#include "quiblet/document/ChunkStream.h"
#include "quiblet/document/DocumentChunks.h"

#include "format/container/DataObject.h"
#include "tests/common/FaultyStream.h"
#include "tests/common/TestBytes.h"
#include "tools/writers/ContainerBuilder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

// Calls ChunkWriter in the order it needs: begin, one writeChunk per chunk, then finish. It
// returns the bytes collected by the in-memory stream.
std::vector<uint8_t> documentOf(const std::vector<Chunk*>& chunks)
{
    FaultyStream out;
    ChunkWriter writer(&out);
    EXPECT_EQ(writer.begin(), 0);
    for (Chunk* chunk : chunks)
        EXPECT_EQ(writer.writeChunk(*chunk), 0);
    EXPECT_EQ(writer.finish(), 0);
    return out.content();
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Most significant byte first: 300 gives {0, 0, 1, 0x2C}.
std::vector<uint8_t> be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// "eond", the total, then the chunks' bytes.
std::vector<uint8_t> framed(const std::vector<uint8_t>& chunks)
{
    return concat({{'e', 'o', 'n', 'd'}, be32(uint32_t(chunks.size())), chunks});
}

// The flags byte is 0x60 when an id follows and 0x40 when none does, and an id of 0 is never
// written. For type 1, id 3 and content {0, 0, 0, 7} this gives {1, 0x60, 1, 0, 0, 0, 4, 0, 0, 0,
// 3, 0, 0, 0, 7}, the frame FramingExamples expects.
std::vector<uint8_t> chunkBytes(uint8_t type, uint32_t id, const std::vector<uint8_t>& content)
{
    std::vector<uint8_t> head = {1, uint8_t(id ? 0x60 : 0x40), type};
    return concat({head, be32(uint32_t(content.size())), id ? be32(id) : std::vector<uint8_t>{}, content});
}

std::vector<uint8_t> streamContent(QVDynamicMemStream* stream)
{
    // A null stream counts as empty content.
    return stream ? std::vector<uint8_t>(stream->data(), stream->data() + stream->size()) : std::vector<uint8_t>{};
}

// Reads the one chunk of a document into chunk; the reader's status.
int readOnly(const std::vector<uint8_t>& document, Chunk& chunk, int* type = nullptr)
{
    FaultyStream in(document);
    ChunkReader reader(&in);
    if (const int status = reader.open())
        return status;
    // -1 means the reader reports nothing left right after open; the final check gives -2 when
    // bytes remain after the first chunk.
    if (reader.remaining() == 0)
        return -1;
    if (type)
        *type = reader.type();
    if (const int status = reader.readContent(chunk))
        return status;
    if (const int status = reader.next())
        return status;
    return reader.remaining() == 0 ? 0 : -2;
}

} // namespace

TEST(DocumentChunks, EveryChunkTypeWritesItsBytesAndReadsBack)
{
    const std::vector<uint8_t> payload = QuorvelTest::patternBytes(3000, 13);
    DBObjectHeader dataHeader(2, 3, 0, 1, 0, 0);
    DataObject dataObject(dataHeader);
    dataObject.setData({9, 8, 7});
    DataObjectWriter dataWriter(dataObject);
    // A value chunk's golden content is the object header encoded with the length placeholder; the
    // value-blob case prefixes the same bytes to its body.
    const std::vector<uint8_t> headerBytes = objectHeaderBytes(dataHeader, DBObjectHeader::LENGTH_PLACEHOLDER);

    // Two runs of 5 and 3, both marked true, are read back by the precinct check as one run of 8;
    // init's first argument 5 comes back as code().
    RunListWriter runs;
    ASSERT_EQ(runs.init(5, -1), 0);
    ASSERT_EQ(runs.addRun(5, true), 0);
    ASSERT_EQ(runs.addRun(3, true), 0);
    ASSERT_EQ(runs.flush(), 0);
    const std::vector<uint8_t> precinct = {'p', 'r', 'c', 0x01, 5, 0x01, 0x88};

    // Every blob case reads this one stream, so rewound seeks it back to the start before handing
    // it out; otherwise each later case would read from wherever the previous one stopped.
    FaultyStream blobSource(payload);
    const auto rewound = [&]() -> QVStream* {
        blobSource.seek(0, QV_SEEK_BEG);
        return &blobSource;
    };

    struct Case {
        std::function<std::unique_ptr<Chunk>()> make;       // for writing
        std::vector<uint8_t> content;                        // golden content (empty: see check)
        std::function<std::unique_ptr<Chunk>()> reader;      // empty chunk for reading
        std::function<void(Chunk&)> check;
    };
    // -2 is written as its two's complement, FF FF FF FE. Blob contents begin with a flag byte,
    // which is 0 for raw data in the schema and request cases. The run-list case, with id 300,
    // expects the same content bytes as the precinct case with id 2.
    const Case cases[] = {
        {[] { return std::make_unique<IntChunk>(-2); }, {0xFF, 0xFF, 0xFF, 0xFE},
         [] { return std::make_unique<IntChunk>(); },
         [](Chunk& c) { EXPECT_EQ(static_cast<IntChunk&>(c).value(), -2); }},
        {[] { return std::make_unique<SkipChunk>(); }, {}, [] { return std::make_unique<SkipChunk>(); },
         [](Chunk&) {}},
        {[] { return std::make_unique<VersionChunk>(); }, {'o', 'n', 'd', 'r', 3, 0, 26, 113},
         [] { return std::make_unique<VersionChunk>(); },
         [](Chunk& c) { EXPECT_TRUE(static_cast<VersionChunk&>(c).version().isCurrent()); }},
        {[&] {
             auto chunk = std::make_unique<ValueChunk>();
             chunk->header() = dataHeader;
             return chunk;
         },
         headerBytes, [] { return std::make_unique<ValueChunk>(); },
         [&](Chunk& c) { EXPECT_TRUE(static_cast<ValueChunk&>(c).header().matches(dataHeader)); }},
        {[&] { return std::make_unique<ValueBlobChunk>(4, dataHeader, &dataWriter); },
         concat({headerBytes, {0, 0, 0, 3, 9, 8, 7}}), [] { return std::make_unique<ValueBlobChunk>(); },
         [&](Chunk& c) {
             auto& blob = static_cast<ValueBlobChunk&>(c);
             EXPECT_TRUE(blob.header().matches(dataHeader));
             EXPECT_EQ(streamContent(blob.body()), std::vector<uint8_t>({0, 0, 0, 3, 9, 8, 7}));
         }},
        {[&] { return std::make_unique<PrecinctChunk>(2, &runs); }, precinct,
         [] { return std::make_unique<PrecinctChunk>(); },
         [](Chunk& c) {
             RunListReader* r = static_cast<PrecinctChunk&>(c).runs();
             ASSERT_NE(r, nullptr);
             ASSERT_EQ(r->rewind(), 0);
             uint64_t count = 0;
             bool wanted = false;
             ASSERT_EQ(r->readRun(count, wanted), 0);
             EXPECT_EQ(count, 8u);
             EXPECT_TRUE(wanted);
             EXPECT_TRUE(r->atEnd());
             EXPECT_EQ(r->code(), 5);
         }},
        {[&] { return std::make_unique<CompressedBlobChunk>(7, rewound(), true); }, {},
         [] { return std::make_unique<CompressedBlobChunk>(); },
         [&](Chunk& c) {
             EXPECT_TRUE(static_cast<BlobChunk&>(c).compressed());
             EXPECT_EQ(streamContent(static_cast<BlobChunk&>(c).data()), payload);
         }},
        {[&] { return std::make_unique<RunListChunk>(300, &runs); }, precinct,
         [] { return std::make_unique<RunListChunk>(); },
         [](Chunk& c) { EXPECT_NE(static_cast<RunListChunk&>(c).runs(), nullptr); }},
        {[&] { return std::make_unique<RawBlobChunk>(1, rewound()); }, payload,
         [] { return std::make_unique<RawBlobChunk>(); },
         [&](Chunk& c) { EXPECT_EQ(streamContent(static_cast<RawBlobChunk&>(c).data()), payload); }},
        {[&] { return std::make_unique<ImageSchemaChunk>(1, rewound()); }, concat({{0}, payload}),
         [] { return std::make_unique<ImageSchemaChunk>(); },
         [&](Chunk& c) { EXPECT_EQ(streamContent(static_cast<BlobChunk&>(c).data()), payload); }},
        {[&] { return std::make_unique<ImageRequestChunk>(2, rewound()); }, concat({{0}, payload}),
         [] { return std::make_unique<ImageRequestChunk>(); },
         [&](Chunk& c) { EXPECT_EQ(streamContent(static_cast<BlobChunk&>(c).data()), payload); }},
        {[&] {
             auto chunk = std::make_unique<ImageAnswerChunk>(3, rewound());
             // A compressed answer leaves its golden content empty, so only the read-back checks
             // it.
             chunk->setCompressed(true);
             return chunk;
         },
         {}, [] { return std::make_unique<ImageAnswerChunk>(); },
         [&](Chunk& c) { EXPECT_EQ(streamContent(static_cast<BlobChunk&>(c).data()), payload); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Chunk> chunk = c.make();
        const std::vector<uint8_t> document = documentOf({chunk.get()});
        SCOPED_TRACE(chunk->type());
        // Golden bytes are compared only when a case supplies them, plus for the skip chunk, whose
        // content is genuinely empty.
        if (!c.content.empty() || chunk->type() == CHUNK_SKIP) {
            EXPECT_EQ(document, framed(chunkBytes(uint8_t(chunk->type()), chunk->id(), c.content)));
        }
        std::unique_ptr<Chunk> back = c.reader();
        int type = 0;
        const int status = readOnly(document, *back, &type);
        if (chunk->type() == CHUNK_SKIP) {
            EXPECT_EQ(status, -1);   // a last chunk without content ends the document at its header
            continue;
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(type, chunk->type());
        EXPECT_EQ(back->id(), chunk->id());
        c.check(*back);
    }
}

TEST(DocumentChunks, FramingExamples)
{
    IntChunk three(7);
    three.setId(3);
    const std::vector<uint8_t> document = documentOf({&three});
    EXPECT_EQ(document, framed({1, 0x60, 1, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 7}));

    VersionChunk version;
    // A version chunk without an id has 3 header bytes, a 4-byte length and 8 content bytes, 15 in
    // all. Adding 8 bytes of magic and total gives 23, and byte 7, the low byte of the total, is
    // 15.
    EXPECT_EQ(documentOf({&version}).size(), 8u + 15u);
    EXPECT_EQ(documentOf({&version})[7], 15);

    FaultyStream empty;
    // An empty source still writes the flag byte 1, so the content is just {0x01}, and reading it
    // back gives zero data bytes.
    CompressedBlobChunk blob(1, &empty, true);
    const std::vector<uint8_t> blobDocument = documentOf({&blob});
    EXPECT_EQ(blobDocument, framed(chunkBytes(7, 1, {0x01})));
    CompressedBlobChunk back;
    ASSERT_EQ(readOnly(blobDocument, back), 0);
    EXPECT_EQ(back.data()->size(), 0u);

    // Several chunks in a row, an unknown type skipped on the way.
    IntChunk a(1), b(2);
    // The middle chunk has type 10, which the loop never reads, so next() alone must step past its
    // id and its three content bytes.
    std::vector<uint8_t> chunks = concat({chunkBytes(1, 0, {0, 0, 0, 1}), chunkBytes(10, 5, {1, 2, 3}),
                                          chunkBytes(1, 9, {0, 0, 0, 2})});
    FaultyStream in(framed(chunks));
    ChunkReader reader(&in);
    ASSERT_EQ(reader.open(), 0);
    std::vector<int32_t> values;
    while (reader.remaining() != 0) {
        if (reader.type() == CHUNK_INT) {
            IntChunk value;
            ASSERT_EQ(reader.readContent(value), 0);
            values.push_back(value.value());
        }
        ASSERT_EQ(reader.next(), 0);
    }
    EXPECT_EQ(values, std::vector<int32_t>({1, 2}));

    FaultyStream magic({'e', 'o', 'n', 'd', 0});
    EXPECT_TRUE(probeDocumentMagic(magic));
    // Probing leaves the stream at position 0, so a reader can still start at the magic; three
    // bytes are too few to match.
    EXPECT_EQ(magic.position(), 0);
    FaultyStream shortMagic({'e', 'o', 'n'});
    EXPECT_FALSE(probeDocumentMagic(shortMagic));
}

TEST(DocumentChunks, DamagedDocumentsGiveStatuses)
{
    // A deflated blob of 1 MB of zeros: a small answer that would inflate beyond a set limit.
    const std::vector<uint8_t> zeros(1 << 20, 0);
    // Deflating a million zero bytes gives a small chunk, which a reader with a 65536-byte inflate
    // limit must reject with 2012 instead of inflating fully.
    FaultyStream zeroSource(zeros);
    CompressedBlobChunk bomb(1, &zeroSource, true);
    const std::vector<uint8_t> bombDocument = documentOf({&bomb});

    // In these cases 2005 marks malformed fields such as flag bit 0x01 or a 3-byte int, and 2006
    // marks a first header byte of 2. 2001 marks anything cut short or running past its bounds,
    // including a total of 0xFFFFFFFF. 1 comes from bad zlib data and from a precinct stream
    // longer than its chunk.
    const struct {
        const char* what;
        std::vector<uint8_t> document;
        std::function<std::unique_ptr<Chunk>()> reader;
        int status;
    } cases[] = {
        {"not eond", concat({{'e', 'o', 'n', 'x'}, be32(0)}), [] { return std::make_unique<SkipChunk>(); }, 2005},
        {"short total", {'e', 'o', 'n', 'd', 0}, [] { return std::make_unique<SkipChunk>(); }, 2001},
        {"reserved flag", framed({1, 0x41, 1, 0, 0, 0, 4, 0, 0, 0, 1}), [] { return std::make_unique<IntChunk>(); },
         2005},
        {"version 2", framed({2, 0x40, 1, 0, 0, 0, 4, 0, 0, 0, 1}), [] { return std::make_unique<IntChunk>(); }, 2006},
        {"content past the end", framed({1, 0x40, 1, 0, 0, 0, 9, 0, 0, 0, 1}),
         [] { return std::make_unique<IntChunk>(); }, 2001},
        {"header past the end", framed({1, 0x60, 1, 0, 0}), [] { return std::make_unique<IntChunk>(); }, 2001},
        {"unfinished document", concat({{'e', 'o', 'n', 'd'}, be32(0xFFFFFFFF), chunkBytes(1, 0, {0, 0, 0, 1})}),
         [] { return std::make_unique<IntChunk>(); }, 2001},
        {"int of 3 bytes", framed(chunkBytes(1, 0, {0, 0, 1})), [] { return std::make_unique<IntChunk>(); }, 2005},
        {"blob without its flag byte", framed(concat({chunkBytes(7, 1, {}), chunkBytes(1, 0, {0, 0, 0, 1})})),
         [] { return std::make_unique<CompressedBlobChunk>(); }, 2001},
        {"typed blob without its flag byte", framed(concat({chunkBytes(13, 1, {}), chunkBytes(1, 0, {0, 0, 0, 1})})),
         [] { return std::make_unique<ImageAnswerChunk>(); }, 2001},
        {"damaged zlib", framed(chunkBytes(7, 1, {1, 0x78, 0xDA, 0xFF, 0xFF})),
         [] { return std::make_unique<CompressedBlobChunk>(); }, 1},
        {"bomb", bombDocument,
         [] {
             auto chunk = std::make_unique<CompressedBlobChunk>();
             chunk->setInflateLimit(65536);
             return chunk;
         },
         2012},
        {"value shorter than its header", framed(chunkBytes(4, 0, {0x02, 0x00})),
         [] { return std::make_unique<ValueChunk>(); }, 2001},
        {"value with bytes after its header",
         framed(chunkBytes(4, 0, concat({objectHeaderBytes(DBObjectHeader(2, 1, 0, 0, 0, 0), 4), {0}}))),
         [] { return std::make_unique<ValueChunk>(); }, 2001},
        {"value blob shorter than its header", framed(chunkBytes(5, 0, {0x02, 0x50, 1})),
         [] { return std::make_unique<ValueBlobChunk>(); }, 2001},
        {"version chunk cut short", framed(chunkBytes(3, 0, {'o', 'n', 'd', 'r', 3})),
         [] { return std::make_unique<VersionChunk>(); }, 2001},
        {"precinct stream longer than its chunk", framed(chunkBytes(6, 0, {'p', 'r', 'c', 1, 5, 4, 0x81})),
         [] { return std::make_unique<PrecinctChunk>(); }, 1},
    };
    // In the flagless blob cases a valid int chunk follows, so bytes exist past the empty content;
    // 2001 shows the read stays within the content length.
    for (const auto& c : cases) {
        std::unique_ptr<Chunk> chunk = c.reader();
        EXPECT_EQ(readOnly(c.document, *chunk), c.status) << c.what;
    }
}
