/*
 * Tests the single-image document item of an OG3 file by checking its decodes against a direct
 * decode of the same file. Each test builds a ClientDocument from the schema that a
 * ContainerItemServer writes for the file. packetsOf and answerOf take apart an answer's one chunk
 * and put other packets back into the same frame. heldBy records all that the item's interface
 * shows, so a refused import can be checked to have changed nothing. exchangeFor records one real
 * header exchange and one real data exchange, so tests can replay them into fresh documents.
 */
#include "quiblet/docimage/DocumentImageItem.h"

#include "quiblet/blocks/BlockTable.h"
#include "tests/quiblet/docimage/DocumentFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// The packets of an answer document's single chunk (a header or a data answer).
struct AnswerPackets {
    // The kind of the first chunk (compressed or raw blob), kept so that answerOf can frame other
    // packets in the same kind with the same id.
    int type = 0;
    uint32_t id = 0;
    std::vector<uint8_t> packets;
};

// Only the first chunk is read, since header and data answers here hold one. Any type other than
// CHUNK_COMPRESSED_BLOB is read as a RawBlobChunk, and a failed EXPECT marks the test as failed
// without stopping it.
AnswerPackets packetsOf(const std::vector<uint8_t>& answer)
{
    AnswerPackets out;
    auto stream = memoryStreamOf(answer);
    ChunkReader reader(stream.get());
    EXPECT_EQ(reader.open(), 0);
    out.type = reader.type();
    out.id = reader.id();
    if (out.type == CHUNK_COMPRESSED_BLOB) {
        CompressedBlobChunk chunk;
        EXPECT_EQ(reader.readContent(chunk), 0);
        out.packets = bytesOf(*chunk.data());
    } else {
        RawBlobChunk chunk;
        EXPECT_EQ(reader.readContent(chunk), 0);
        out.packets = bytesOf(*chunk.data());
    }
    return out;
}

// A well-framed answer document of the same chunk around other packets.
std::vector<uint8_t> answerOf(const AnswerPackets& answer)
{
    // The packets are wrapped in a memory stream of their own, so the chunk writer reads them from
    // the start.
    auto packets = memoryStreamOf(answer.packets);
    auto out = emptyMemory();
    ChunkWriter writer(out.get());
    EXPECT_EQ(writer.begin(), 0);
    if (answer.type == CHUNK_COMPRESSED_BLOB) {
        CompressedBlobChunk chunk(answer.id, packets.get(), true);
        EXPECT_EQ(writer.writeChunk(chunk), 0);
    } else {
        RawBlobChunk chunk(answer.id, packets.get());
        EXPECT_EQ(writer.writeChunk(chunk), 0);
    }
    EXPECT_EQ(writer.finish(), 0);
    return bytesOf(*out);
}

// Fresh streams over both byte vectors mean that each import reads its request and answer from
// position 0, whatever earlier imports consumed.
int importInto(DocumentImageItem& item, const std::vector<uint8_t>& request, const std::vector<uint8_t>& answer)
{
    auto requestStream = memoryStreamOf(request);
    auto answerStream = memoryStreamOf(answer);
    return item.importAnswer(*requestStream, *answerStream);
}

// What a document holds, as far as its interface tells: the counts of the whole image, the data
// it would ask for next and the container it would save.
struct Held {
    uint32_t generation = 0;
    bool complete = false;
    // The four outputs of measureRegion in call order: segment counts for lengths and data, then
    // their byte totals.
    uint32_t counts[4] = {};
    std::vector<uint8_t> dataRequest, saved;

    // Every member takes part, so a refused import that moved the store generation, a count, the
    // next request or the saved bytes makes the comparison false.
    bool operator==(const Held& o) const
    {
        return generation == o.generation && complete == o.complete &&
               std::equal(std::begin(counts), std::end(counts), std::begin(o.counts)) &&
               dataRequest == o.dataRequest && saved == o.saved;
    }
};

// The item's state is measured at level 0 over the given region. The data request is written
// whatever the requested flag says, because its bytes alone are compared.
Held heldBy(DocumentImageItem& item, const RegionRect& whole)
{
    Held held;
    held.generation = item.blockTable()->store().generation();
    EXPECT_EQ(item.measureRegion(whole, 0, held.complete, held.counts[0], held.counts[1], held.counts[2],
                                 held.counts[3]),
              0);
    auto request = emptyMemory();
    bool requested = false;
    EXPECT_EQ(item.writeDataRequest(whole, 0, *request, requested), 0);
    held.dataRequest = bytesOf(*request);
    auto saved = emptyMemory();
    EXPECT_EQ(item.saveAsContainer(*saved), 0);
    held.saved = bytesOf(*saved);
    return held;
}

class DocumentImageItemTest : public ConverterScope {
protected:
    // The image has 2 levels beyond full size, 8-pixel blocks and slopes switched on, so levels 0
    // to 2 exist. The default size is 40 x 30 with 3 bands.
    static WrittenImage written(uint32_t width = 40, uint32_t height = 30, int bands = 3)
    {
        OG3WriteOptions options;
        options.levels = 2;
        options.blockSize = 8;
        options.blocks.slopes = true;
        return writeTestImage(width, height, bands, options);
    }

    static void expectSamePixels(ClientDocument& document, const std::vector<uint8_t>& file, int32_t width,
                                 int32_t height, int levels)
    {
        for (int level = 0; level <= levels; ++level) {
            // Each level rounds up: for width 40 at level 2, ((39) >> 2) + 1 = 10, and for height
            // 30 it gives (29 >> 2) + 1 = 8.
            const int32_t w = ((width - 1) >> level) + 1, h = ((height - 1) >> level) + 1;
            const ImageRect region(0, 0, 0, w - 1, h - 1, 0);
            const Decoded mine = document.decode(region, level);
            const Decoded direct = decodeFile(file, region, level);
            EXPECT_EQ(mine.samples, direct.samples) << "level " << level;
        }
    }
};

TEST_F(DocumentImageItemTest, MergedBlocksDecodeAsTheFileDoes)
{
    const WrittenImage w = written();
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    bool complete = true;
    uint32_t lengths = 0, data = 0, lengthBytes = 0, dataBytes = 0;
    ASSERT_EQ(document.item->measureRegion(RegionRect{0, 0, 39, 29}, 0, complete, lengths, data, lengthBytes,
                                           dataBytes), 0);
    // A fresh document holds only the schema, so the whole region cannot be complete before any
    // blocks arrive.
    EXPECT_FALSE(complete);
    auto file = memoryStreamOf(w.bytes);
    ASSERT_EQ(document.item->mergeFromContainer(*file), 0);
    ASSERT_EQ(document.item->measureRegion(RegionRect{0, 0, 39, 29}, 0, complete, lengths, data, lengthBytes,
                                           dataBytes), 0);
    // After the merge every block with a length also has its data: the two segment counts match
    // and so do their byte totals.
    EXPECT_GT(lengths, 0u);
    EXPECT_EQ(data, lengths);
    EXPECT_EQ(dataBytes, lengthBytes);
    expectSamePixels(document, w.bytes, 40, 30, 2);
}

TEST_F(DocumentImageItemTest, SavedContainerReadsBackAndMergesIntoAnEqualStore)
{
    const WrittenImage w = written();
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    auto file = memoryStreamOf(w.bytes);
    ASSERT_EQ(document.item->mergeFromContainer(*file), 0);
    auto saved = emptyMemory();
    ASSERT_EQ(document.item->saveAsContainer(*saved), 0);
    const std::vector<uint8_t> savedBytes = bytesOf(*saved);
    // Levels 0, 1 and 2 of the 40 x 30 image measure 40 x 30, 20 x 15 and 10 x 8.
    for (int level = 0; level <= 2; ++level) {
        const int32_t width = ((40 - 1) >> level) + 1, height = ((30 - 1) >> level) + 1;
        const ImageRect region(0, 0, 0, width - 1, height - 1, 0);
        EXPECT_EQ(decodeFile(savedBytes, region, level).samples, decodeFile(w.bytes, region, level).samples)
            << "level " << level;
    }
    // A second document over the same schema takes in only the saved container, never the original
    // file.
    ClientDocument again(schemaOf(w.bytes));
    ASSERT_EQ(again.status, 0);
    auto savedStream = memoryStreamOf(savedBytes);
    ASSERT_EQ(again.item->mergeFromContainer(*savedStream), 0);
    auto resaved = emptyMemory();
    ASSERT_EQ(again.item->saveAsContainer(*resaved), 0);
    // Saving the store rebuilt from the saved bytes gives those bytes exactly.
    EXPECT_EQ(bytesOf(*resaved), savedBytes);
    expectSamePixels(again, w.bytes, 40, 30, 2);
}

TEST_F(DocumentImageItemTest, AnEmptyStoreSavesAContainerWithoutPackets)
{
    const WrittenImage w = written(16, 16, 1);
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    auto saved = emptyMemory();
    ASSERT_EQ(document.item->saveAsContainer(*saved), 0);
    const std::vector<uint8_t> bytes = bytesOf(*saved);
    // The block-data body is last: its prefix, with no packets, then one skip over every key.
    const uint64_t keys = uint64_t(w.record.bandCount) * w.record.bitPlaneCount * w.record.totalBlockCount;
    ASSERT_GE(bytes.size(), 18u + 2u);
    // The prefix is 18 bytes, and the one skip after it takes 1, 2 or 3 bytes by the number of
    // keys. With 100 keys, for example, the skip takes 2 bytes and the body starts 20 bytes before
    // the end.
    const size_t body = bytes.size() - 18 - (keys < 32 ? 1 : keys < 4096 ? 2 : 3);
    EXPECT_EQ(bytes[body], 1);       // mapped order
    EXPECT_EQ(bytes[body + 1], 2);   // index layout
    // With no packets stored, bytes 2 to 16 of the prefix must all be zero and byte 17 must hold
    // 18.
    for (int i = 2; i < 17; ++i)
        EXPECT_EQ(bytes[body + size_t(i)], 0) << i;
    EXPECT_EQ(bytes[body + 17], 18);
}

TEST_F(DocumentImageItemTest, AnotherImageIsRefused)
{
    const WrittenImage w = written();
    // One column wider than the schema's image is enough for the merge to be refused.
    const WrittenImage other = written(41, 30);
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    auto file = memoryStreamOf(other.bytes);
    EXPECT_EQ(document.item->mergeFromContainer(*file), DOCUMENT_STS_DIFFERENT_IMAGE);
}

TEST_F(DocumentImageItemTest, HeaderRequestsNameWhatIsMissing)
{
    const WrittenImage w = written();
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    auto request = emptyMemory();
    bool requested = false;
    ASSERT_EQ(document.item->writeHeaderRequest(RegionRect{0, 0, 39, 29}, 0, *request, requested), 0);
    EXPECT_TRUE(requested);
    // Column 40 is one past the 40-pixel width. This failing call must add nothing to request,
    // because the level -1 request below is compared with its bytes.
    EXPECT_EQ(document.item->writeHeaderRequest(RegionRect{0, 0, 40, 29}, 0, *request, requested), 2009);
    // At level -1 the region lies in the doubled image and is halved before any block is named.
    auto magnified = emptyMemory();
    // 79 >> 1 = 39 and 59 >> 1 = 29, so the halved region is the whole level-0 image and the
    // request must match byte for byte.
    ASSERT_EQ(document.item->writeHeaderRequest(RegionRect{0, 0, 79, 59}, -1, *magnified, requested), 0);
    EXPECT_EQ(bytesOf(*magnified), bytesOf(*request));

}

TEST_F(DocumentImageItemTest, AnswersThatDoNotPairAreRefused)
{
    const WrittenImage w = written();
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    auto request = emptyMemory();
    bool requested = false;
    ASSERT_EQ(document.item->writeHeaderRequest(RegionRect{0, 0, 39, 29}, 0, *request, requested), 0);

    // The answer is a single integer chunk. The import reports DOCUMENT_STS_SERVER_STATUS, keeps
    // the value for serverStatus() and leaves the store at generation 0.
    auto statusAnswer = emptyMemory();
    {
        ChunkWriter writer(statusAnswer.get());
        ASSERT_EQ(writer.begin(), 0);
        IntChunk value(2009);
        ASSERT_EQ(writer.writeChunk(value), 0);
        ASSERT_EQ(writer.finish(), 0);
    }
    // Writing left both streams at their ends, so they are rewound before the import reads them.
    request->seek(0, QV_SEEK_BEG);
    statusAnswer->seek(0, QV_SEEK_BEG);
    EXPECT_EQ(document.item->importAnswer(*request, *statusAnswer), DOCUMENT_STS_SERVER_STATUS);
    EXPECT_EQ(document.item->serverStatus(), 2009);
    EXPECT_EQ(document.item->blockTable()->store().generation(), 0u);

    auto wrongType = emptyMemory();
    {
        // Not empty: an empty last chunk ends a document unseen.
        auto empty = memoryStreamOf({1});
        ChunkWriter writer(wrongType.get());
        ASSERT_EQ(writer.begin(), 0);
        RawBlobChunk data(0, empty.get());
        ASSERT_EQ(writer.writeChunk(data), 0);
        ASSERT_EQ(writer.finish(), 0);
    }
    request->seek(0, QV_SEEK_BEG);
    wrongType->seek(0, QV_SEEK_BEG);
    // The server answers a header request with a compressed blob, as the late-answer test checks,
    // so a raw blob in its place is refused with 2009.
    EXPECT_EQ(document.item->importAnswer(*request, *wrongType), 2009);
}

// The real exchange for the whole of a 40 x 30 image: the first header request and its answer,
// then the data request and its answer.
struct Exchange {
    // The recorded exchange: the schema, the header request, its answer holding the lengths, the
    // data request, and its answer holding the bytes.
    std::vector<uint8_t> schema, header, lengths, data, bytes;
};

// The client used here is discarded and only bytes are kept. Importing the lengths answer first is
// what lets its data request name any data at all.
Exchange exchangeFor(const std::vector<uint8_t>& file, const RegionRect& whole)
{
    Exchange e;
    e.schema = schemaOf(file);
    ClientDocument client(e.schema);
    EXPECT_EQ(client.status, 0);
    auto request = emptyMemory();
    bool requested = false;
    EXPECT_EQ(client.item->writeHeaderRequest(whole, 0, *request, requested), 0);
    e.header = bytesOf(*request);
    e.lengths = serverAnswer(file, e.header);
    EXPECT_EQ(importInto(*client.item, e.header, e.lengths), 0);
    auto data = emptyMemory();
    EXPECT_EQ(client.item->writeDataRequest(whole, 0, *data, requested), 0);
    EXPECT_TRUE(requested);
    e.data = bytesOf(*data);
    e.bytes = serverAnswer(file, e.data);
    return e;
}

TEST_F(DocumentImageItemTest, DamagedDataAnswersLeaveTheStoreAsItWas)
{
    const WrittenImage w = written();
    const RegionRect whole{0, 0, 39, 29};
    const Exchange e = exchangeFor(w.bytes, whole);
    const AnswerPackets good = packetsOf(e.bytes);
    // The data answer comes back as a raw blob, so the damaged copies are framed as raw blobs too.
    ASSERT_EQ(good.type, CHUNK_RAW_BLOB);
    const size_t n = good.packets.size();
    // With more than 48 bytes, k * n / 25 grows by at least 1 at each step. With n = 50, for
    // example, the 24 cuts keep 2, 4, ... 48 bytes, all of them short of the whole and none empty.
    ASSERT_GT(n, 48u);

    struct Case {
        std::vector<uint8_t> packets;
        int status;
    };
    std::vector<Case> cases;
    // Cut short anywhere (an empty chunk would end the document unseen).
    for (size_t k = 1; k <= 24; ++k)
        cases.push_back({std::vector<uint8_t>(good.packets.begin(), good.packets.begin() + ptrdiff_t(k * n / 25)),
                         2001});
    // At odds with the lengths of the header answer: a byte more or less in the last packet's
    // data, or one more in the middle, after which the packets are read out of step and run out.
    std::vector<uint8_t> longer = good.packets;
    longer.push_back(0x5A);
    cases.push_back({longer, 2005});
    cases.push_back({std::vector<uint8_t>(good.packets.begin(), good.packets.end() - 1), 2001});
    std::vector<uint8_t> inserted = good.packets;
    inserted.insert(inserted.begin() + ptrdiff_t(n / 2), 0x00);
    cases.push_back({inserted, 2001});

    // Each case starts a fresh document that already holds the lengths. Its snapshot before the
    // damaged import must equal the one after, and the good answer must still import afterwards.
    for (size_t i = 0; i < cases.size(); ++i) {
        ClientDocument document(e.schema);
        ASSERT_EQ(document.status, 0);
        DocumentImageItem& item = *document.item;
        ASSERT_EQ(importInto(item, e.header, e.lengths), 0);
        const Held before = heldBy(item, whole);
        EXPECT_EQ(importInto(item, e.data, answerOf({good.type, good.id, cases[i].packets})), cases[i].status)
            << "case " << i;
        EXPECT_TRUE(heldBy(item, whole) == before) << "case " << i;

        // The good answer then imports and gives every segment and the file's pixels.
        ASSERT_EQ(importInto(item, e.data, e.bytes), 0) << "case " << i;
        const Held after = heldBy(item, whole);
        EXPECT_TRUE(after.complete);
        EXPECT_GT(after.counts[0], 0u);
        // Once the good data arrives, each segment counted for lengths is counted for data too.
        EXPECT_EQ(after.counts[1], after.counts[0]) << "case " << i;
        EXPECT_EQ(after.counts[3], after.counts[2]) << "case " << i;
        expectSamePixels(document, w.bytes, 40, 30, 2);
    }
}

TEST_F(DocumentImageItemTest, ALateHeaderAnswerAtOddsWithTheBytesHeldIsRefused)
{
    const WrittenImage w = written();
    const RegionRect whole{0, 0, 39, 29};
    const Exchange e = exchangeFor(w.bytes, whole);
    ClientDocument document(e.schema);
    ASSERT_EQ(document.status, 0);
    DocumentImageItem& item = *document.item;
    ASSERT_EQ(importInto(item, e.header, e.lengths), 0);
    ASSERT_EQ(importInto(item, e.data, e.bytes), 0);
    const Held before = heldBy(item, whole);

    // The answer to the first header request once more, with the first length that has data
    // behind it made far longer than the bytes the store holds.
    AnswerPackets late = packetsOf(e.lengths);
    ASSERT_EQ(late.type, CHUNK_COMPRESSED_BLOB);
    // The packets can only be parsed with the auxiliary field width that the file's record gives.
    const int auxWidth = w.record.auxFieldWidth;
    auto in = memoryStreamOf(late.packets);
    std::vector<uint8_t> rewritten;
    bool changed = false;
    // The packets are walked one BlockEntry at a time. Unchanged packets are copied byte for byte
    // from their start to the reader's new position, and only the first entry that carries a
    // length with nonzero size is re-encoded.
    while (in->tell() < int64_t(late.packets.size())) {
        const int64_t start = in->tell();
        BlockEntry entry;
        bool length = false, data = false;
        ASSERT_EQ(entry.read(*in, length, data, auxWidth), 0);
        if (!changed && length && entry.size > 0) {
            entry.size += 1000;
            auto out = emptyMemory();
            // The entry is re-encoded with the same auxiliary width, as a length without data, the
            // way the header answer carries it.
            ASSERT_EQ(entry.write(*out, true, false, auxWidth), 0);
            const std::vector<uint8_t> packet = bytesOf(*out);
            rewritten.insert(rewritten.end(), packet.begin(), packet.end());
            changed = true;
        } else {
            rewritten.insert(rewritten.end(), late.packets.begin() + start, late.packets.begin() + in->tell());
        }
    }
    ASSERT_TRUE(changed);
    late.packets = rewritten;
    // The refused import returns 2005 and must leave the snapshot and the decoded pixels as they
    // were before.
    EXPECT_EQ(importInto(item, e.header, answerOf(late)), 2005);
    EXPECT_TRUE(heldBy(item, whole) == before);
    expectSamePixels(document, w.bytes, 40, 30, 2);
    // The answer as the server gave it changes nothing either.
    EXPECT_EQ(importInto(item, e.header, e.lengths), 0);
    expectSamePixels(document, w.bytes, 40, 30, 2);
}

TEST_F(DocumentImageItemTest, SettingsKeepTheirValuesAndDefaults)
{
    const WrittenImage w = written();
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    DocumentImageItem& item = *document.item;
    // Before any weight is set, component3Weight() reads -1 while defaultComponent3Weight() gives
    // 2.
    EXPECT_EQ(item.component3Weight(), -1.0f);
    EXPECT_EQ(item.defaultComponent3Weight(), 2.0f);
    EXPECT_EQ(item.component0Weight(), 2.0f);
    EXPECT_TRUE(item.setLevelDecay(3.0f));
    EXPECT_EQ(item.levelDecay(), 3.0f);
    EXPECT_TRUE(item.setTargetSize(1234));
    EXPECT_EQ(item.targetSize(), 1234u);
    EXPECT_TRUE(item.setSlopeThreshold(0.25f));
    EXPECT_EQ(item.slopeThreshold(), 0.25f);
    // The budget reads -1 until it is set.
    EXPECT_EQ(item.requestBudget(), -1);
    EXPECT_TRUE(item.setRequestBudget(768));
    EXPECT_EQ(item.requestBudget(), 768);
}

} // namespace
