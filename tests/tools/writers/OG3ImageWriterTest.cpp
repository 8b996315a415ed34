/*
 * Writes small synthetic images into OG3 containers and reads them back with the format's own
 * readers. The stored image record must equal the record the writer meant, and every coded piece
 * must read back byte for byte with its raw flag and slope. Further tests cover where the
 * georeference and metadata objects are indexed, the options the writer refuses and the PNM
 * reader. patternImage makes repeatable pixels, and Opened parses a container from memory and
 * picks out its image-info and block-data objects.
 */
#include "tools/writers/OG3ImageWriter.h"

#include "format/container/DataObject.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/container/OG3ImageInfoObject.h"
#include "format/container/OndrilDB.h"
#include "format/og3/OG3BlockCache.h"
#include "format/og3/OG3BlockReader.h"
#include "format/og3/OG3BlockSource.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/MetadataBlockWriter.h"
#include "tools/writers/PnmImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>

using namespace Quorvel;

namespace {

// Makes deterministic samples from a linear congruential state seeded from the size and mixed with
// the index, folded into lo..hi by the modulus; for example lo 0 and hi 255 take the remainder by
// 256. The span is computed in 64 bits so that hi - lo + 1 cannot overflow int32.
OG3PixelImage patternImage(uint32_t width, uint32_t height, int bands, int32_t lo, int32_t hi)
{
    OG3PixelImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    uint32_t state = width * 31 + height;
    for (size_t i = 0; i < size_t(width) * height * size_t(bands); ++i) {
        state = state * 1664525u + 1013904223u;
        image.samples.push_back(lo + int32_t((i * 13 + (state >> 20)) % uint32_t(int64_t(hi) - lo + 1)));
    }
    return image;
}

// stream is declared before db, so it is built first and destroyed last, and the block readers in
// the tests read through it after construction. info and blocks are null when the looked-up object
// is not of the expected type.
struct Opened {
    std::unique_ptr<QVDynamicMemStream> stream;
    OndrilDB db;
    OG3ImageInfoObject* info = nullptr;
    OG3BlockDataObject* blocks = nullptr;

    explicit Opened(const std::vector<uint8_t>& bytes) : stream(memoryStreamOf(bytes))
    {
        EXPECT_EQ(db.init(), 0);
        // Both object types are registered before read so the database can build these kinds of
        // object.
        db.registerType(new OG3ImageInfoObjectType);
        db.registerType(new OG3BlockDataObjectType);
        EXPECT_EQ(db.read(stream.get()), 0);
        DBObject* object = nullptr;
        EXPECT_EQ(db.getObject(DBObjectHeader(1, -1, -1, -1, 255, 255), object), 0);
        info = dynamic_cast<OG3ImageInfoObject*>(object);
        EXPECT_EQ(db.getObject(DBObjectHeader(4, -1, -1, -1, 255, 255), object), 0);
        blocks = dynamic_cast<OG3BlockDataObject*>(object);
    }
};

} // namespace

// What the writer stores reads back as the record it meant and as exactly the pieces it coded,
// for every colour model, sample depth, order, layout and index form.
TEST(OG3ImageWriter, ContainersReadBackAsWritten)
{
    const struct {
        uint32_t w, h;
        int bands, bits, levels, block, order, layout, version;
        bool slopes, cropped;
    } cases[] = {
        {37, 29, 1, 8, 2, 8, 5, 2, 1, false, false},
        {40, 33, 3, 16, 2, 16, 1, 2, 1, true, false},
        {30, 26, 4, 8, 1, 9, 2, 0, 0, false, false},
        {25, 31, 1, 15, 3, 4, 1, 0, 1, true, false},
        {64, 48, 3, 8, 2, 8, 1, 2, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bands " << c.bands << " bits " << c.bits);
        // This is the sample range patternImage draws from: 15 bits uses a signed range, while 8
        // and 16 bits start at 0.
        const int32_t lo = c.bits == 15 ? -32768 : 0;
        const int32_t hi = c.bits == 8 ? 255 : c.bits == 16 ? 65535 : 32767;
        const OG3PixelImage image = patternImage(c.w, c.h, c.bands, lo, hi);
        OG3WriteOptions options;
        options.levels = c.levels;
        options.blockSize = c.block;
        options.bitsPerSample = c.bits;
        // Order, layout, version and slope choice come from the case; the last member is 0 in
        // every case.
        options.blocks = BlockDataChoice{c.order, c.layout, c.version, c.slopes, 0};
        // Only the last case sets a crop rectangle, from (5,3) to (25,20) at level 1.
        if (c.cropped) {
            options.cropped = true;
            options.cropX0 = 5;
            options.cropY0 = 3;
            options.cropX1 = 25;
            options.cropY1 = 20;
            options.cropLevel = 1;
        }
        // Record and packets come from the writer's own steps, apart from the container, so the
        // read-back is compared with what the writer meant rather than with itself.
        const OG3ImageInfoRecord expected = og3WriterRecord(image, options);
        const std::vector<OG3Packet> packets = encodeOG3Packets(expected, image, options);
        const std::vector<uint8_t> bytes = writeOG3Container(image, options);

        Opened opened(bytes);
        ASSERT_NE(opened.info, nullptr);
        ASSERT_NE(opened.blocks, nullptr);
        // The info object's record is copied and given the block object's order kind and layout,
        // so equality also checks those two fields as the block object holds them.
        OG3ImageInfoRecord stored = *opened.info->record();
        stored.blockOrderKind = opened.blocks->orderKind;
        stored.blockLayout = opened.blocks->layout;
        EXPECT_TRUE(stored == expected);
        EXPECT_EQ(opened.blocks->version2(), c.version);

        // The cache table is built by one reader walking the block data; the source gets a second
        // reader of its own and owns it.
        OG3BlockCache cache(stored, MEMORY_MODEL_FULL);
        OG3BlockReader walker(stored, *opened.blocks, opened.stream.get(), false, stored.bit2Flag);
        ASSERT_EQ(cache.buildTable(walker), 0);
        OG3BlockSource source(cache,
                              std::make_unique<OG3BlockReader>(stored, *opened.blocks, opened.stream.get(), false,
                                                               stored.bit2Flag));
        for (const OG3Packet& p : packets) {
            BlockEntry entry;
            ASSERT_EQ(source.readBlock(p.key, entry), 0);
            ASSERT_TRUE(entry.hasData());
            ASSERT_EQ(entry.size, p.bytes.size());
            // memcmp is skipped for empty packets, whose data pointer may be null.
            EXPECT_TRUE(p.bytes.empty() || std::memcmp(entry.data, p.bytes.data(), p.bytes.size()) == 0);
            EXPECT_EQ(bool(entry.flags & BlockEntry::kRawSegment), p.raw);
            EXPECT_EQ(entry.slope, p.slope);
        }
    }
}

TEST(OG3ImageWriter, GeoreferenceAndMetadataObjects)
{
    OG3WriteOptions options;
    options.imageIndex = 3;
    options.geo = OG3GeoPlacement{100.5, 200.25, 110.5, 190.25, 0.5, -0.25};
    options.metadataBlock = MetadataBlockWriter().texts("IMAGE::TITLE", {}, {"fixture"}).end().bytes();
    const std::vector<uint8_t> bytes = writeOG3Container(patternImage(20, 12, 1, 0, 255), options);
    Opened opened(bytes);
    ASSERT_NE(opened.info, nullptr);
    // imageIndex reaches the header of both the info object and the block object.
    EXPECT_EQ(opened.info->header().index, 3);
    EXPECT_EQ(opened.blocks->header().index, 3);
    DBObject* object = nullptr;
    ASSERT_EQ(opened.db.getObject(DBObjectHeader(2, 3, 0, 3, 255, 255), object), 0);
    ASSERT_NE(object, nullptr);
    const auto* geo = dynamic_cast<DataObject*>(object);
    // The geo object must carry exactly the bytes geoRecordPayload makes from the same placement.
    const std::vector<uint8_t> payload = geoRecordPayload(*options.geo);
    EXPECT_EQ(geo->data(), payload);
    ASSERT_EQ(opened.db.getObject(DBObjectHeader(2, 1, 0, 0, 255, 255), object), 0);
    ASSERT_NE(object, nullptr);
    // The metadata block is stored unchanged.
    EXPECT_EQ(dynamic_cast<DataObject*>(object)->data(), options.metadataBlock);
}

TEST(OG3ImageWriter, RefusesWhatTheFormatCannotCarry)
{
    const OG3PixelImage grey = patternImage(8, 8, 1, 0, 255);
    OG3WriteOptions options;
    // options is reset to defaults before each of the first three calls, so each fails on its one
    // changed setting: 12-bit samples, a zero block size, then a two-band image.
    options.bitsPerSample = 12;
    EXPECT_THROW(writeOG3Container(grey, options), std::invalid_argument);
    options = {};
    options.blockSize = 0;
    EXPECT_THROW(writeOG3Container(grey, options), std::invalid_argument);
    options = {};
    EXPECT_THROW(writeOG3Container(patternImage(8, 8, 2, 0, 255), options), std::invalid_argument);
    // The last two calls keep bitsPerSample at 8: samples up to 300 do not fit in 8 bits, and
    // block layout 1 is refused for the grey image.
    options.bitsPerSample = 8;
    EXPECT_THROW(writeOG3Container(patternImage(8, 8, 1, 0, 300), options), std::invalid_argument);
    options.blocks.layout = 1;
    EXPECT_THROW(writeOG3Container(grey, options), std::invalid_argument);
}

TEST(PnmImage, ReadsGreyAndColourOfBothDepths)
{
    // The cases cover both binary forms with whitespace or a comment between fields. When the
    // maximum exceeds 255, samples are two bytes big-endian: 0x12 0x34 gives 0x1234 and 0x03 0xFF
    // gives 1023, and the reported depth is 16. The cut-short case is 2x2 RGB, which needs 12
    // bytes but has 3.
    const struct {
        std::string header;
        std::vector<uint8_t> samples;
        bool ok;
        int bands, bits;
        std::vector<int32_t> values;
    } cases[] = {
        {"P5 2 1 255\n", {7, 200}, true, 1, 8, {7, 200}},
        {"P5\n# a comment\n2 1\n65535\n", {0x12, 0x34, 0xFF, 0xFE}, true, 1, 16, {0x1234, 0xFFFE}},
        {"P6 1 1 255 ", {1, 2, 3}, true, 3, 8, {1, 2, 3}},
        {"P6 1 1 1023\n", {0, 1, 0, 2, 3, 0xFF}, true, 3, 16, {1, 2, 1023}},
        {"P6 2 2 255\n", {1, 2, 3}, false, 0, 0, {}},   // cut short
        {"P3 1 1 255\n", {1, 2, 3}, false, 0, 0, {}},   // text form
        {"P5 0 1 255\n", {}, false, 0, 0, {}},
        {"P5 1 1 70000\n", {0, 0}, false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        // Header and samples are joined into one buffer, as a file would hold them.
        std::vector<uint8_t> bytes(c.header.begin(), c.header.end());
        bytes.insert(bytes.end(), c.samples.begin(), c.samples.end());
        OG3PixelImage image;
        int bits = 0;
        std::string error;
        // On failure only a non-empty message is required; image and bits are not checked.
        ASSERT_EQ(readPnm(bytes, image, bits, error), c.ok) << c.header;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(image.bands, c.bands);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(image.samples, c.values);
    }
}
