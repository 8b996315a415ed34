/*
 * Tests the reader over written images. Pixel format, dynamic range, band and level counts come
 * from the description. Georeference and metadata tags reach the reader, and damaged metadata
 * makes the constructor throw 13009. A band count that does not fit the colour model gives no
 * region decoder. A monitor that asks to stop ends a decode with 13017. A container of two placed
 * images is read through the composite stage, and the tests also check the memory model chosen for
 * each reader type.
 */
#include "format/og3/OG3ImageReader.h"

#include "format/og3/OG3CompositeImageStage.h"

#include "tests/format/og3/OG3DecodeFixture.h"
#include "tools/writers/MetadataBlockWriter.h"

#include <gtest/gtest.h>


using namespace Quorvel;
using namespace QuorvelTest;

namespace {

using OG3ImageReaderTest = ConverterScope;

class Interrupting : public InterruptHook {
public:
    // Answers 1 on every call, so the first check made during a decode already sees a stop.
    int32_t isInterrupted() override { return 1; }
};

} // namespace

// Pixel format, dynamic range, bands and levels come from the image description.
TEST_F(OG3ImageReaderTest, PropertiesComeFromTheDescription)
{
    // Window is 2^bits and level (window - 1) / 2: 8 bits give 256 and 127.5, 16 bits give 65536
    // and 32767.5.
    const struct {
        int bands, bits;
        int32_t colorSpace, sampleType;
        double window, level;
    } cases[] = {
        {1, 8, COLOR_SPACE_GRAY, SAMPLE_TYPE_U8, 256, 127.5},
        {3, 16, COLOR_SPACE_RGB, SAMPLE_TYPE_U16, 65536, 32767.5},
        {4, 8, COLOR_SPACE_CMYK, SAMPLE_TYPE_U8, 256, 127.5},
        // Signed samples are handed out moved up by 2^15, and their window with them.
        {1, 15, COLOR_SPACE_GRAY, SAMPLE_TYPE_U16, 65536, 32767.5},
    };
    for (const auto& c : cases) {
        OG3WriteOptions options;
        options.bitsPerSample = c.bits;
        options.levels = 3;
        options.blockSize = 8;
        options.blocks.slopes = true;
        const WrittenImage w = writeTestImage(30, 20, c.bands, options);
        auto stream = memoryStreamOf(w.bytes);
        OG3ImageReader reader(stream.get(), nullptr, true, 5);
        EXPECT_EQ(reader.width(), 30);
        EXPECT_EQ(reader.height(), 20);
        EXPECT_EQ(reader.bandCount(), c.bands);
        EXPECT_EQ(reader.levelCount(), 3);
        EXPECT_EQ(reader.colorSpace(), c.colorSpace);
        EXPECT_EQ(reader.sampleType(), c.sampleType);
        double window = 0, level = 0;
        ASSERT_TRUE(reader.getDynamicRange(window, level));
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(level, c.level);
        EXPECT_TRUE(reader.isOG3());
        EXPECT_TRUE(reader.imageInfoFlag());
        EXPECT_EQ(reader.imageInfoValue(), 8);
        EXPECT_FALSE(reader.hasOG2Data());
        EXPECT_FALSE(reader.hasGeoData());
        uint8_t version[3] = {};
        reader.version(version);
        EXPECT_EQ(version[0], 3);
        EXPECT_EQ(version[2], 26);
        EXPECT_EQ(reader.nativeDecoder(), nullptr);
        const PixelValue background = reader.backgroundPixel();
        // The background pixel carries the same window width that getDynamicRange gives.
        EXPECT_EQ(background.windowWidth(), float(c.window));
    }
}

TEST_F(OG3ImageReaderTest, GeoreferenceAndMetadataReachTheReader)
{
    OG3WriteOptions options;
    // The placement's y resolution of -0.5 is read back from getYResolution as 0.5, and x rotation
    // as 0.
    options.geo = OG3GeoPlacement{1000.0, 2000.0, 1029.0, 1990.5, 1.0, -0.5};
    options.metadataBlock = MetadataBlockWriter()
                                .texts("IMAGE::TITLE", {}, {"harbour"})
                                .numbers("USER::COUNT", 3, {}, {42})
                                .end()
                                .bytes();
    const WrittenImage w = writeTestImage(30, 20, 3, options);
    auto stream = memoryStreamOf(w.bytes);
    OG3ImageReader reader(stream.get(), nullptr, false, 0);
    EXPECT_TRUE(reader.hasGeoData());
    double v = 0;
    EXPECT_TRUE(reader.getXOrigin(v));
    EXPECT_EQ(v, 1000.0);
    reader.getYOrigin(v);
    EXPECT_EQ(v, 2000.0);
    reader.getXResolution(v);
    EXPECT_EQ(v, 1.0);
    reader.getYResolution(v);
    EXPECT_EQ(v, 0.5);
    reader.getXRotation(v);
    EXPECT_EQ(v, 0.0);
    // Only the two tags written are found; IMAGE::EOM is not among them.
    EXPECT_TRUE(reader.metadata().contains("IMAGE::TITLE"));
    EXPECT_TRUE(reader.metadata().contains("USER::COUNT"));
    EXPECT_FALSE(reader.metadata().contains("IMAGE::EOM"));

    // Metadata blocks that cannot be parsed, or parse into a tag no record can take (a
    // dimension of size 0): the reader's own status, and nothing of the block left behind.
    const std::vector<uint8_t> damagedBlocks[] = {
        {0xFF, 0xFF, 0x00},
        MetadataBlockWriter().numbers("IMAGE::EMPTY", 1, {0}, {}).end().bytes(),
        MetadataBlockWriter().numbers("IMAGE::FLAT", 1, {3, 0}, {}).end().bytes(),
    };
    // Each damaged block goes into an otherwise sound one-band image, so 13009 can come only from
    // the block.
    for (const auto& block : damagedBlocks) {
        OG3WriteOptions damaged;
        damaged.metadataBlock = block;
        const WrittenImage bad = writeTestImage(30, 20, 1, damaged);
        auto badStream = memoryStreamOf(bad.bytes);
        EXPECT_EQ(thrownCode([&] { OG3ImageReader r(badStream.get(), nullptr, false, 0); }), 13009);
    }
}

// A record whose bands are not those of its colour model gets no region decoder: its strips
// could not be laid out.
TEST_F(OG3ImageReaderTest, BandsThatDoNotMatchTheColourModelGiveNoRegionDecoder)
{
    OG3WriteOptions options;
    // Colour code 10 with a one-band image makes the reader report 3 bands, which is the mismatch
    // that leaves createRegionDecoder returning null.
    options.colourCode = 10;
    options.transformCode = 1;
    const WrittenImage w = writeTestImage(16, 16, 1, options);
    auto stream = memoryStreamOf(w.bytes);
    OG3ImageReader reader(stream.get(), nullptr, false, 0);
    EXPECT_EQ(reader.bandCount(), 3);
    EXPECT_EQ(reader.createRegionDecoder(), nullptr);
}

TEST_F(OG3ImageReaderTest, AMonitorThatAsksToStopInterruptsTheRead)
{
    OG3WriteOptions options;
    options.blockSize = 4;
    const WrittenImage w = writeTestImage(30, 20, 1, options);
    auto stream = memoryStreamOf(w.bytes);
    // Blocks of 4 over a 30 x 20 image give many blocks; the decode of the whole image at level 0
    // ends with 13017.
    ProgressMonitor monitor(nullptr, std::make_unique<Interrupting>());
    OG3ImageReader reader(stream.get(), &monitor, true, 1);
    EXPECT_EQ(thrownCode([&] { decodeThrough(reader, ImageRect(0, 0, 0, 29, 19, 0), 0); }), 13017);
}

TEST_F(OG3ImageReaderTest, ContainersOfSeveralImagesBuildTheMosaicChain)
{
    const WrittenImage w = writeTestImage(16, 12, 1, OG3WriteOptions{});
    ContainerBuilder builder;
    // The same 16 x 12 image goes in at indices 0 and 1, placed with one-unit pixels at x 0..15
    // and 16..31. Together they read as one 32 x 12 image.
    for (int32_t index : {0, 1}) {
        builder.imageInfo(index, imageInfoBodyOf(w.record));
        builder.blockData(index, blockDataBodyOf(w, index), 1);
        builder.data(3, 0, index, geoRecordPayload(OG3GeoPlacement{16.0 * index, 11, 16.0 * index + 15, 0, 1, 1}));
    }
    auto stream = memoryStreamOf(builder.bytes());
    OG3ImageReader reader(stream.get(), nullptr, false, 0);
    EXPECT_NE(dynamic_cast<OG3CompositeImageStage*>(reader.stage()), nullptr);
    EXPECT_EQ(reader.width(), 32);
    EXPECT_EQ(reader.height(), 12);
    EXPECT_FALSE(reader.hasOG2Data());

    // A file of one image is read without the composite stage.
    auto single = memoryStreamOf(w.bytes);
    OG3ImageReader one(single.get(), nullptr, false, 0);
    EXPECT_EQ(dynamic_cast<OG3CompositeImageStage*>(one.stage()), nullptr);
}

TEST(OG3ImageReader, MemoryModelFromReaderType)
{
    // The model for reader types 0 to 8 in turn; type -1 gives 0, as type 8 does.
    const int models[] = {4, 4, 3, 3, 4, 4, 2, 2, 0};
    for (int type = 0; type <= 8; ++type)
        EXPECT_EQ(OG3ImageReader::memoryModelFromReaderType(type), models[type]) << type;
    EXPECT_EQ(OG3ImageReader::memoryModelFromReaderType(-1), 0);
}
