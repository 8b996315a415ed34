/*
 * Tests the OG3 file decoder over containers written in memory by the test writer. OpenImage opens
 * a container and one image's info, and a decoder is opened over that info. In the model test, the
 * memory model comes from an environment variable or an estimate. That test checks the decoder's
 * block source key by key against the packets the writer encoded. The failure tests cover an image
 * with no block data and block data whose body ends early; in both, open() fails and no block
 * source is made.
 */
#include "format/og3/OG3FileDecoder.h"

#include "format/container/ImageContainer.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/og3/OG3BlockSource.h"
#include "format/og3/OG3BlockTable.h"
#include "format/og3/OG3ImageInfo.h"
#include "tests/common/ScopedEnvironment.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3ImageWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>

using namespace Quorvel;
using QuorvelTest::ScopedEnvironment;

namespace {

// Members run stream, container, info, so each is built after, and destroyed before, the object it
// reads from.
struct OpenImage {
    std::unique_ptr<QVDynamicMemStream> stream;
    std::unique_ptr<StreamImageContainer> container;
    std::unique_ptr<OG3FileImageInfo> info;

    explicit OpenImage(const std::vector<uint8_t>& bytes, int32_t index = 0)
        : stream(memoryStreamOf(bytes)), container(std::make_unique<StreamImageContainer>(stream.get(), true)),
          info(std::make_unique<OG3FileImageInfo>(container.get(), index))
    {
        // Open failures are recorded as test failures rather than thrown, so the object still
        // exists for the test to inspect.
        EXPECT_EQ(container->open(), 0);
        EXPECT_EQ(info->open(), 0);
    }
};

OG3PixelImage gradient(uint32_t width, uint32_t height, int bands)
{
    OG3PixelImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    // Each sample is (x * 5 + y * 3 + 40 * band + (x * y) mod 7) mod 256; for example, x 2, y 3,
    // band 1 gives 10 + 9 + 40 + 6 = 65.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                image.samples.push_back(int32_t((x * 5 + y * 3 + uint32_t(b) * 40 + (x * y) % 7) % 256));
    return image;
}

} // namespace

// Every memory model, chosen through the environment or estimated, finds the pieces the writer
// coded for every key of the image.
TEST(OG3FileDecoder, EveryModelServesEveryKey)
{
    // Partial is granted here only with order 1 and layout 2; layout 0 or order 5 falls back to
    // full. Old is granted whatever the order and layout. With the variable unset, the estimate
    // picks full for this 53 by 41 image.
    const struct {
        const char* setting;
        int order, layout, version;
        MemoryModel resolved;
    } cases[] = {
        {"partial", 1, 2, 1, MEMORY_MODEL_PARTIAL},
        {"partial", 1, 0, 1, MEMORY_MODEL_FULL},   // the row search needs the indexed layout
        {"partial", 5, 2, 1, MEMORY_MODEL_FULL},
        {"full", 2, 2, 0, MEMORY_MODEL_FULL},
        {"old", 5, 0, 0, MEMORY_MODEL_OLD},
        {"old", 1, 2, 1, MEMORY_MODEL_OLD},
        {nullptr, 1, 2, 1, MEMORY_MODEL_FULL},     // a small image: the estimate keeps the full table
        {"default", 5, 2, 1, MEMORY_MODEL_FULL},
    };
    const OG3PixelImage image = gradient(53, 41, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.setting ? c.setting : "(unset)") << " order " << c.order << " layout "
                                        << c.layout << " v" << c.version);
        OG3WriteOptions options;
        options.levels = 2;
        options.blockSize = 8;
        // The fourth field is true exactly when the version is 1.
        options.blocks = BlockDataChoice{c.order, c.layout, c.version, c.version == 1, 0};
        const OG3ImageInfoRecord record = og3WriterRecord(image, options);
        const std::vector<OG3Packet> packets = encodeOG3Packets(record, image, options);
        // Packets are keyed by (subband, block, band, plane), so any key the loops build can be
        // looked up to see whether the writer coded it.
        std::map<std::tuple<int, int, int, int>, const OG3Packet*> expected;
        for (const OG3Packet& p : packets)
            expected[{p.key.subband, p.key.blockNumber, p.key.band, p.key.bitPlane}] = &p;

        OpenImage opened(writeOG3Container(image, options));
        // The variable is set after the file is written, just before the decoder that reads it is
        // built.
        ScopedEnvironment setting(kMemoryModelVariable, c.setting);
        // Model 0 is passed, leaving the choice to the variable or the estimate, as the cases
        // expect.
        OG3FileDecoder decoder(opened.info.get(), MemoryModel(0));
        ASSERT_EQ(decoder.open(), 0);
        EXPECT_EQ(decoder.memoryModel(), c.resolved);
        EXPECT_EQ(decoder.record().blockOrderKind, c.order);
        EXPECT_EQ(decoder.record().blockLayout, c.layout);
        // The table type in the cache shows the model took effect, not just the value
        // memoryModel() reports.
        if (c.resolved == MEMORY_MODEL_OLD) {
            EXPECT_NE(dynamic_cast<const OldBlockTable*>(decoder.blockCache()->table()), nullptr);
        }
        if (c.resolved == MEMORY_MODEL_PARTIAL) {
            EXPECT_NE(dynamic_cast<const PartialBlockTable*>(decoder.blockCache()->table()), nullptr);
        }

        std::unique_ptr<OG3BlockSource> source(decoder.makeBlockSource());
        ASSERT_NE(source, nullptr);
        // Every subband, block, band and plane 0..31 is tried. This checks that keys the writer
        // never coded are absent, as well as that coded ones are present.
        for (int s = 0; s < record.subbandCount; ++s) {
            for (uint32_t n = 0; n < record.blocksInSubband(s); ++n) {
                for (uint16_t b = 0; b < record.bandCount; ++b) {
                    for (uint8_t p = 0; p < 32; ++p) {
                        const BlockKey key{int32_t(n), b, uint8_t(s), p};
                        const auto it = expected.find({s, int(n), b, p});
                        bool present = false;
                        ASSERT_EQ(source->probe(present, key), 0);
                        ASSERT_EQ(present, it != expected.end()) << s << "/" << n << "/" << b << "/" << int(p);
                        if (!present)
                            continue;
                        BlockEntry entry;
                        // Only present keys are read; the bytes and slope must equal those of the
                        // writer's packet.
                        ASSERT_EQ(source->readBlock(key, entry), 0);
                        ASSERT_EQ(entry.size, it->second->bytes.size());
                        EXPECT_EQ(std::memcmp(entry.data, it->second->bytes.data(), entry.size), 0);
                        EXPECT_EQ(entry.slope, it->second->slope);
                    }
                }
            }
        }
    }
}

TEST(OG3FileDecoder, OpenFailures)
{
    const OG3PixelImage image = gradient(20, 12, 1);
    OG3WriteOptions options;
    // A default-options file, cut up below to make a damaged one.
    const std::vector<uint8_t> good = writeOG3Container(image, options);

    // An image description without block data.
    ImageInfoBody infoOnly;
    ContainerBuilder builder;
    // A description with no kind-4 block data object: open returns 2010 and makeBlockSource
    // returns nullptr.
    builder.imageInfo(0, infoOnly);
    {
        OpenImage opened(builder.bytes());
        OG3FileDecoder decoder(opened.info.get(), MEMORY_MODEL_AUTO);
        EXPECT_EQ(decoder.open(), 2010);
        EXPECT_EQ(decoder.makeBlockSource(), nullptr);
    }
    // The block data of the good file with its index cut short: the body ends early.
    {
        OpenImage whole(good);
        DBObject* found = nullptr;
        // Registering the type lets getObject return the kind-4 object as an OG3BlockDataObject,
        // which gives its bodyPosition.
        ASSERT_EQ(whole.container->registerType(new OG3BlockDataObjectType), 0);
        ASSERT_EQ(whole.container->getObject(DBObjectHeader(4, -1, -1, -1, 255, 255), found), 0);
        const auto* blocks = dynamic_cast<OG3BlockDataObject*>(found);
        ASSERT_NE(blocks, nullptr);
        // The damaged file is everything up to bodyPosition, followed by the body without its last
        // three bytes. This assumes the block data body runs to the end of the file.
        std::vector<uint8_t> cut(good.begin(), good.begin() + blocks->bodyPosition);
        ByteWriter body;
        body.bytes(std::vector<uint8_t>(good.begin() + blocks->bodyPosition, good.end() - 3));
        cut.insert(cut.end(), body.data().begin(), body.data().end());
        // Patch the stated body length (the last eight header bytes) to what is left.
        const uint64_t length = uint64_t(good.size() - 3) - uint64_t(blocks->bodyPosition);
        // The length is written most significant byte first into the eight bytes before the body:
        // i = 0 takes bits 56..63 and i = 7 takes bits 0..7.
        for (int i = 0; i < 8; ++i)
            cut[size_t(blocks->bodyPosition) - 8 + size_t(i)] = uint8_t(length >> (56 - 8 * i));
        OpenImage opened(cut);
        OG3FileDecoder decoder(opened.info.get(), MEMORY_MODEL_AUTO);
        // With the stated length matching what remains, open reports 2001 and, as before, no block
        // source is made.
        EXPECT_EQ(decoder.open(), 2001);
        EXPECT_EQ(decoder.makeBlockSource(), nullptr);
    }
}
