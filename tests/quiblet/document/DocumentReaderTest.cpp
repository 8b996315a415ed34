/*
 * Builds document schemas from written test images and checks that a DocumentReader opens them,
 * lists their images, returns blob streams and block-data objects, and rejects truncated or
 * mismatched input with status codes. SchemaBuilder takes the chunks of an existing schema, places
 * them behind a fresh header from its ChunkWriter and appends more chunks, so a test can mix image
 * entries that the writer alone would not produce. The decoder tests then open image infos on the
 * reader, build a DocumentDecoder or a DocumentCompositeDecoder on them, and check the block store
 * each decoder gets, including how a total slot limit splits across tiles.
 */
#include "quiblet/document/DocumentReader.h"

#include "format/container/OG3BlockDataObject.h"
#include "quiblet/blocks/BlockStore.h"
#include "quiblet/blocks/BlockTable.h"
#include "tests/quiblet/docimage/DocumentFixture.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// Appends chunks to a schema made by schemaOf, before it is finished.
struct SchemaBuilder {
    explicit SchemaBuilder(const std::vector<uint8_t>& container) : out(emptyMemory()), writer(out.get())
    {
        // The schema's chunks without its own header, copied behind a new one.
        const std::vector<uint8_t> schema = schemaOf(container);
        // begin must succeed before the raw copy, so that its header lands at offset 0, ahead of
        // every copied chunk.
        EXPECT_EQ(writer.begin(), 0);
        out->write(schema.data() + 8, uint32_t(schema.size() - 8));
    }
    // Appends a chunk of the given type and id whose body is bytes; a failing status shows up as a
    // test failure, not as an exception.
    void blob(int type, uint32_t id, std::vector<uint8_t> bytes)
    {
        auto data = memoryStreamOf(bytes);
        BlobChunk chunk(type, id, data.get());
        EXPECT_EQ(writer.writeChunk(chunk), 0);
    }
    void raw(uint32_t id, std::vector<uint8_t> bytes)
    {
        auto data = memoryStreamOf(bytes);
        RawBlobChunk chunk(id, data.get());
        EXPECT_EQ(writer.writeChunk(chunk), 0);
    }
    // Call this once, after all blob and raw calls; the returned bytes are the whole stream, new
    // header included.
    std::vector<uint8_t> finish()
    {
        EXPECT_EQ(writer.finish(), 0);
        return bytesOf(*out);
    }
    // Must stay declared before writer: members are initialized in declaration order, and writer's
    // initializer uses out.get(), so swapping the two would read out before it exists.
    std::unique_ptr<QVDynamicMemStream> out;
    ChunkWriter writer;
};

// Writes a 16 by 12 test image with one resolution level and block size 8, small enough for every
// test to rebuild.
WrittenImage smallImage()
{
    OG3WriteOptions options;
    options.levels = 1;
    options.blockSize = 8;
    return writeTestImage(16, 12, 1, options);
}

TEST(DocumentReader, ASchemaBecomesAContainerOfItsImages)
{
    const WrittenImage w = smallImage();
    SchemaBuilder schema(w.bytes);
    // Two image-schema blobs share id 2 and a raw chunk is added. The reader still lists only two
    // images: index 0 for the original OG3 image and index 2 for the blob. blobStream(2) yields
    // the first blob's bytes {1, 2, 3}, not {4}.
    schema.blob(CHUNK_IMAGE_SCHEMA, 2, {1, 2, 3});
    schema.blob(CHUNK_IMAGE_SCHEMA, 2, {4});
    schema.raw(0, {9, 9});
    const std::vector<uint8_t> bytes = schema.finish();
    auto stream = memoryStreamOf(bytes);
    DocumentReader reader(stream.get());
    ASSERT_EQ(reader.open(), 0);
    ASSERT_EQ(reader.imageList().size(), 2u);
    EXPECT_EQ(reader.imageList()[0].index, 0);
    EXPECT_EQ(reader.imageList()[0].type, ImageListEntry::TYPE_OG3);
    EXPECT_EQ(reader.imageList()[1].index, 2);
    EXPECT_EQ(reader.imageList()[1].type, ImageListEntry::TYPE_EMBEDDED_OG2);
    ASSERT_NE(reader.blobStream(2), nullptr);
    EXPECT_EQ(bytesOf(*reader.blobStream(2)), (std::vector<uint8_t>{1, 2, 3}));
    // No chunk carries id 5, so there is no stream to return.
    EXPECT_EQ(reader.blobStream(5), nullptr);
    // A second open on a reader that is already open is refused with 2010.
    EXPECT_EQ(reader.open(), 2010);

    // The image's block data: order kind 5, no body.
    DBObject* found = nullptr;
    ASSERT_EQ(reader.getObject(DBObjectHeader(OBJECT_KIND_OG3_BLOCK_DATA, -1, -1, 0, 255, 255), found), 0);
    auto* blocks = dynamic_cast<OG3BlockDataObject*>(found);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(blocks->orderKind, 5);

    // Image 0, opened through the reader, keeps the written width of 16. The decoder's record
    // carries the same order kind 5 as the block-data object, and the block table made from it
    // points at the decoder's own store.
    DocumentImageInfo info(&reader, 0);
    ASSERT_EQ(info.open(), 0);
    EXPECT_EQ(info.width(), 16);
    DocumentDecoder decoder(&info, 9973, 50000);
    ASSERT_EQ(decoder.open(), 0);
    ASSERT_NE(decoder.blockStore(), nullptr);
    EXPECT_EQ(decoder.record().blockOrderKind, 5);
    std::unique_ptr<BlockTable> table(decoder.makeBlockSource());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(&table->store(), decoder.blockStore());
}

TEST(DocumentReader, DamagedSchemasFail)
{
    const WrittenImage w = smallImage();
    const std::vector<uint8_t> schema = schemaOf(w.bytes);
    // Every prefix from 8 bytes up, in steps of 3, ends inside the chunks and must fail to open
    // with a nonzero status.
    for (size_t cut = 8; cut < schema.size(); cut += 3) {
        std::vector<uint8_t> shorter(schema.begin(), schema.begin() + ptrdiff_t(cut));
        auto stream = memoryStreamOf(shorter);
        DocumentReader reader(stream.get());
        EXPECT_NE(reader.open(), 0) << cut;
    }
    // Offset 20 is 8 bytes of header plus 7 plus 5; setting it to 1 makes open report 2006.
    std::vector<uint8_t> otherVersion = schema;
    otherVersion[8 + 7 + 5] = 1;   // the second version byte must match
    auto stream = memoryStreamOf(otherVersion);
    DocumentReader reader(stream.get());
    EXPECT_EQ(reader.open(), 2006);
}

TEST(DocumentCompositeDecoder, OneDecoderWithABlockStorePerOG3Tile)
{
    // Two tiles sit side by side: 16 by 12 at x 0 and 20 by 12 at x 16, so the composite spans 16
    // + 20 = 36 by 12.
    const WrittenMosaic m = writeMosaic({{16, 12, 1, 0, 0}, {20, 12, 2, 16, 0}}, 1);
    const std::vector<uint8_t> schema = schemaOf(m.bytes);
    auto stream = memoryStreamOf(schema);
    DocumentReader reader(stream.get());
    ASSERT_EQ(reader.open(), 0);
    DocumentCompositeImageInfo info(&reader, 0);
    ASSERT_EQ(info.open(), 0);
    EXPECT_EQ(info.width(), 36);
    EXPECT_EQ(info.height(), 12);
    DocumentCompositeDecoder composite(&info, 97, 100);
    ASSERT_EQ(composite.open(), 0);
    // Each tile gets its own DocumentDecoder, whose image info is the composite's tile info with
    // the same index.
    for (int32_t index : {0, 1}) {
        DocumentDecoder* tile = composite.documentTileDecoder(index);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->imageInfo(), info.tileImageInfo(index));
        ASSERT_NE(tile->blockStore(), nullptr);
        EXPECT_EQ(tile->record().blockOrderKind, 5);
    }
    // Each tile has a separate store, so no tile reads its blocks through another tile's store.
    EXPECT_NE(composite.documentTileDecoder(0)->blockStore(), composite.documentTileDecoder(1)->blockStore());
    EXPECT_EQ(composite.documentTileDecoder(1)->imageInfo()->width(), 20);
    // Indices outside 0 and 1 return null instead of failing.
    EXPECT_EQ(composite.documentTileDecoder(2), nullptr);
    EXPECT_EQ(composite.documentTileDecoder(-1), nullptr);
}

TEST(DocumentCompositeDecoder, ManyTilesShareTheSlotLimit)
{
    const WrittenMosaic m = writeMosaic({{16, 12, 1, 0, 0}, {16, 12, 1, 16, 0}, {16, 12, 1, 32, 0}}, 1);
    const std::vector<uint8_t> schema = schemaOf(m.bytes);
    // Each case gives a per-tile capacity and a total slot limit for the three tiles, and each is
    // the capacity every tile ends with. A limit of 3000 over three tiles leaves 1000 each,
    // whether the capacity is 1000 or 5000. A limit of exactly three times kMinTileSlots gives
    // each tile the minimum, and one slot less makes open fail with 2012.
    const struct {
        uint32_t capacity;
        uint64_t limit;
        int status;
        uint32_t each;
    } cases[] = {
        {1000, 3000, 0, 1000},
        {5000, 3000, 0, 1000},
        {5000, 3 * DocumentCompositeDecoder::kMinTileSlots, 0, DocumentCompositeDecoder::kMinTileSlots},
        {5000, 3 * DocumentCompositeDecoder::kMinTileSlots - 1, 2012, 0},
    };
    for (const auto& c : cases) {
        auto stream = memoryStreamOf(schema);
        DocumentReader reader(stream.get());
        ASSERT_EQ(reader.open(), 0);
        DocumentCompositeImageInfo info(&reader, 0);
        ASSERT_EQ(info.open(), 0);
        DocumentCompositeDecoder composite(&info, 97, c.capacity, c.limit);
        ASSERT_EQ(composite.open(), c.status) << c.limit;
        // A failed open leaves no tile decoders, so the per-tile capacity check is skipped.
        if (c.status != 0) {
            EXPECT_EQ(composite.documentTileDecoder(0), nullptr);
            continue;
        }
        for (int32_t index : {0, 1, 2})
            EXPECT_EQ(composite.documentTileDecoder(index)->blockStore()->capacity(), c.each);
    }
}

} // namespace
