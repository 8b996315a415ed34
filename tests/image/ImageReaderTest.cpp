/*
 * Tests how ImageReader turns metadata into image properties. FakeImageReader takes a size and
 * band count plus a metadata database that each test fills by key. readMetadataProperties derives
 * the sample type, bits, colour space, georeference, dynamic range, input colour table and
 * background pixel. When the metadata does not fit together, it throws a QVUtilException carrying
 * a status code. The last test fills ImageInfo from a reader and checks the coarsest level region.
 */
#include "image/ImageReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "image/CoarsestLevelRegion.h"
#include "image/ImageRequest.h"
#include "image/ImageStatus.h"
#include "support/QVUtilException.h"
#include "tests/common/FakeImageReader.h"

namespace Quorvel {
namespace {

using QuorvelTest::FakeImageReader;
using Rows = std::vector<std::vector<MetadataValue>>;

MetadataValue u8(uint8_t v) { return MetadataValue(v); }
MetadataValue u16(uint16_t v) { return MetadataValue(v); }
MetadataValue u32(uint32_t v) { return MetadataValue(v); }
MetadataValue f64(double v) { return MetadataValue(v); }

// Returns the status code that readMetadataProperties throws, or 0 when it completes.
int32_t thrownBy(FakeImageReader& reader)
{
    try {
        reader.readMetadataProperties();
    } catch (const QVUtilException& e) {
        return e.code();
    }
    return 0;
}

TEST(ImageReaderTest, NoMetadataGivesDefaults)
{
    FakeImageReader reader(100, 60, 3, 4);
    reader.readMetadataProperties();
    EXPECT_EQ(reader.sampleType(), SAMPLE_TYPE_U8);
    EXPECT_EQ(reader.colorSpace(), COLOR_SPACE_RGB);
    EXPECT_FALSE(reader.hasGeoData());
    double v = 0;
    // Without a georeference getYOrigin returns false but still writes 59, the last row of the
    // 60-row image.
    EXPECT_FALSE(reader.getYOrigin(v));
    EXPECT_EQ(v, 59.0);
    EXPECT_FALSE(reader.getDynamicRange(v, v));
    EXPECT_TRUE(reader.ditherAllowed());
    EXPECT_TRUE(reader.colorMap()->isEmpty());
    const PixelValue background = reader.backgroundPixel();
    EXPECT_EQ(background.windowWidth(), WINDOW_WIDTH_UNSET);
    // The default background is zero in each sample.
    EXPECT_EQ(static_cast<const uint8_t*>(background.samples())[2], 0);
}

TEST(ImageReaderTest, PropertiesFromMetadata)
{
    struct Case {
        const char* name;
        int32_t bands;
        std::vector<std::pair<const char*, MetadataValue>> scalars;
        int32_t sampleType, bits, colorSpace, thrown;
    };
    // DATA_TYPE 1 gives float and ignores BITS_PER_SAMPLE, 2 gives 16-bit, and 3 is refused.
    // Without a bits entry, a window of 4096 gives 12 bits and a window of 2 gives 1, but only
    // when a level is present too.
    const Case cases[] = {
        {"float ignores bits", 3, {{"IMAGE::DATA_TYPE", u32(1)}, {"IMAGE::BITS_PER_SAMPLE", u16(12)}},
         SAMPLE_TYPE_F32, 8, COLOR_SPACE_RGB, 0},
        {"16-bit with bits", 1, {{"IMAGE::DATA_TYPE", u32(2)}, {"IMAGE::BITS_PER_SAMPLE", u16(12)}},
         SAMPLE_TYPE_U16, 12, COLOR_SPACE_GRAY, 0},
        {"bits from window", 1,
         {{"IMAGE::DATA_TYPE", u32(2)}, {"IMAGE::DYNAMIC_RANGE_WINDOW", f64(4096)},
          {"IMAGE::DYNAMIC_RANGE_LEVEL", f64(2048)}},
         SAMPLE_TYPE_U16, 12, COLOR_SPACE_GRAY, 0},
        {"window 2", 1,
         {{"IMAGE::DYNAMIC_RANGE_WINDOW", f64(2)}, {"IMAGE::DYNAMIC_RANGE_LEVEL", f64(1)}},
         SAMPLE_TYPE_U8, 1, COLOR_SPACE_GRAY, 0},
        {"window alone", 1, {{"IMAGE::DYNAMIC_RANGE_WINDOW", f64(4096)}}, SAMPLE_TYPE_U8, 8, COLOR_SPACE_GRAY, 0},
        {"yiqk", 4, {{"IMAGE::COLOR_SCHEME", u32(11)}}, SAMPLE_TYPE_U8, 8, COLOR_SPACE_YIQK, 0},
        {"cmyk by count", 4, {}, SAMPLE_TYPE_U8, 8, COLOR_SPACE_CMYK, 0},
        {"two bands", 2, {}, 0, 0, 0, QV_STS_BAD_IMAGE_PROPERTY},
        {"bad data type", 3, {{"IMAGE::DATA_TYPE", u32(3)}}, 0, 0, 0, QV_STS_BAD_IMAGE_PROPERTY},
        // More components than bands would make converters read past every strip.
        {"scheme wider than bands", 1, {{"IMAGE::COLOR_SCHEME", u32(0)}}, 0, 0, 0, QV_STS_BAD_IMAGE_PROPERTY},
        {"scheme without components", 3, {{"IMAGE::COLOR_SCHEME", u32(3000)}}, SAMPLE_TYPE_U8, 8, 3000, 0},
        {"text data type", 3, {{"IMAGE::DATA_TYPE", MetadataValue("one")}}, 0, 0, 0, QV_STS_METADATA_TYPE},
    };
    for (const Case& c : cases) {
        FakeImageReader reader(10, 10, c.bands, 1);
        // Only the listed keys are added; every other key is absent.
        for (const auto& [key, value] : c.scalars)
            reader.database.add(key, value);
        EXPECT_EQ(thrownBy(reader), c.thrown) << c.name;
        if (c.thrown)
            continue;
        EXPECT_EQ(reader.sampleType(), c.sampleType) << c.name;
        EXPECT_EQ(reader.pixelProperties()->bitsPerSample(), c.bits) << c.name;
        EXPECT_EQ(reader.colorSpace(), c.colorSpace) << c.name;
    }
}

TEST(ImageReaderTest, DynamicRangeBoundsAndBackgroundWindow)
{
    // A 16-bit grey image with a 4096 window at level 2048.
    FakeImageReader reader(10, 10, 1, 1);
    reader.database.add("IMAGE::DATA_TYPE", u32(2));
    reader.database.add("IMAGE::DYNAMIC_RANGE_WINDOW", f64(4096));
    reader.database.add("IMAGE::DYNAMIC_RANGE_LEVEL", f64(2048));
    reader.readMetadataProperties();
    double minimum = 0, maximum = 0;
    ASSERT_TRUE(reader.getDynamicRangeBounds(minimum, maximum));
    // The bounds are level ± window / 2, each moved half a unit inward: 2048 - 2048 + 0.5 = 0.5
    // and 2048 + 2048 - 0.5 = 4095.5.
    EXPECT_DOUBLE_EQ(minimum, 0.5);
    EXPECT_DOUBLE_EQ(maximum, 4095.5);
    const PixelValue background = reader.backgroundPixel();
    // The background pixel carries the same window, as float width and centre.
    EXPECT_EQ(background.windowWidth(), 4096.0f);
    EXPECT_EQ(background.windowCenter(), 2048.0f);
}

TEST(ImageReaderTest, Georeference)
{
    struct Case {
        const char* name;
        Rows origin;
        bool rotation;
        bool geo;
    };
    // An origin row with a single value is not a georeference, while rotation is optional.
    const Case cases[] = {
        {"full", {{f64(1000), f64(2000)}}, true, true},
        {"no rotation", {{f64(1000), f64(2000)}}, false, true},
        {"origin of one value", {{f64(1000)}}, true, false},
    };
    for (const Case& c : cases) {
        FakeImageReader reader(10, 20, 1, 1);
        reader.database.add("IMAGE::XY_ORIGIN", c.origin);
        reader.database.add("IMAGE::X_RESOLUTION", f64(2.5));
        reader.database.add("IMAGE::Y_RESOLUTION", f64(-2.5));
        if (c.rotation) {
            reader.database.add("IMAGE::X_ROTATION", f64(0.1));
            reader.database.add("IMAGE::Y_ROTATION", f64(0.2));
        }
        reader.readMetadataProperties();
        EXPECT_EQ(reader.hasGeoData(), c.geo) << c.name;
        double x = 0, y = 0, r = 0;
        reader.getXOrigin(x);
        reader.getYOrigin(y);
        reader.getXRotation(r);
        // Without geo data, the Y origin still comes back as 19, the last row of the 20-row image.
        EXPECT_EQ(x, c.geo ? 1000.0 : 0.0) << c.name;
        EXPECT_EQ(y, c.geo ? 2000.0 : 19.0) << c.name;
        EXPECT_EQ(r, c.geo && c.rotation ? 0.1 : 0.0) << c.name;
    }
}

TEST(ImageReaderTest, InputLutHoldsComponentsOneAfterAnother)
{
    FakeImageReader reader(10, 10, 3, 1);
    // The flattened values list component 0 for every entry, then component 1, then component 2.
    // With two entries, entry e component c is value c * 2 + e, so entry 0 is 10, 30, 50.
    reader.database.add("IMAGE::INPUT_LUT", Rows{{u8(10), u8(20), u8(30)}, {u8(40), u8(50), u8(60)}});
    reader.readMetadataProperties();
    const ColorMap* map = reader.colorMap();
    ASSERT_FALSE(map->isEmpty());
    ASSERT_EQ(map->entryCount(), 2);
    EXPECT_EQ(std::vector<uint8_t>(map->entryU8(0), map->entryU8(0) + 3), (std::vector<uint8_t>{10, 30, 50}));
    EXPECT_EQ(std::vector<uint8_t>(map->entryU8(1), map->entryU8(1) + 3), (std::vector<uint8_t>{20, 40, 60}));

    FakeImageReader other(10, 10, 3, 1);
    other.database.add("IMAGE::INPUT_LUT", Rows{{u8(1), u8(2)}, {u8(3), u8(4)}});  // 2 per row: no table
    other.readMetadataProperties();
    EXPECT_TRUE(other.colorMap()->isEmpty());
}

TEST(ImageReaderTest, DefaultDataValue)
{
    // NO_DATA_VALUE serves as the background only for 8-bit data; 16-bit data needs
    // DEFAULT_DATA_VALUE, and fewer values than bands give no default.
    const struct {
        const char* name;
        uint32_t dataType;
        const char* key;
        Rows values;
        std::vector<uint16_t> expected;  // empty: no default data
    } cases[] = {
        {"8-bit default", 0, "IMAGE::DEFAULT_DATA_VALUE", {{u8(1), u8(2), u8(3)}}, {1, 2, 3}},
        {"8-bit no-data", 0, "IMAGE::NO_DATA_VALUE", {{u8(4), u8(5), u8(6)}}, {4, 5, 6}},
        {"16-bit no-data only", 2, "IMAGE::NO_DATA_VALUE", {{u16(4), u16(5), u16(6)}}, {}},
        {"16-bit default", 2, "IMAGE::DEFAULT_DATA_VALUE", {{u16(400), u16(500), u16(600)}}, {400, 500, 600}},
        {"too short", 0, "IMAGE::DEFAULT_DATA_VALUE", {{u8(1), u8(2)}}, {}},
    };
    for (const auto& c : cases) {
        FakeImageReader reader(10, 10, 3, 1);
        reader.database.add("IMAGE::DATA_TYPE", u32(c.dataType));
        reader.database.add(c.key, c.values);
        reader.readMetadataProperties();
        const PixelValue background = reader.backgroundPixel();
        for (size_t i = 0; i < 3; ++i) {
            // Samples are read at the width the data type gives: 16-bit for type 2, 8-bit
            // otherwise.
            const uint16_t got = c.dataType == 2 ? static_cast<const uint16_t*>(background.samples())[i]
                                                 : static_cast<const uint8_t*>(background.samples())[i];
            EXPECT_EQ(got, c.expected.empty() ? 0 : c.expected[i]) << c.name;
        }
    }
}

TEST(ImageReaderTest, ImageInfoAndCoarsestLevel)
{
    // F64 returns E_FAIL and leaves bitsPerSample at its -7 preset, yet every other field checked
    // is still filled.
    const struct {
        int32_t sampleType;
        HRESULT result;
        int32_t bits;
    } cases[] = {
        {SAMPLE_TYPE_U8, S_OK, 8},
        {SAMPLE_TYPE_U16, S_OK, 16},
        {SAMPLE_TYPE_F32, S_OK, 32},  // float images decode: they are not refused
        {SAMPLE_TYPE_F64, E_FAIL, -7},
    };
    for (const auto& c : cases) {
        FakeImageReader reader(1000, 600, 1, 3);
        reader.properties().setColorSpace(COLOR_SPACE_GRAY);
        reader.properties().setSampleType(c.sampleType);
        ImageInfo info;
        // Presets fillImageInfo must overwrite: reserved always ends at 0.
        info.bitsPerSample = -7;
        info.reserved = 99;
        EXPECT_EQ(fillImageInfo(info, reader), c.result);
        EXPECT_EQ(info.bitsPerSample, c.bits);
        EXPECT_EQ(info.size, 48u);
        EXPECT_EQ(info.flags, 0xCF03u);
        EXPECT_EQ(info.reserved, 0);
        EXPECT_EQ(info.width, 1000);
        EXPECT_EQ(info.colorSpace, COLOR_SPACE_GRAY);
        EXPECT_EQ(info.maxMagnification, 64.0);
        EXPECT_EQ(info.minMagnification, 0.125);
    }
    FakeImageReader reader(1000, 600, 1, 3);
    // The coarsest level of 1000 by 600 is an eighth of it, 125 by 75, given as inclusive corners
    // 0,0 to 124,74.
    EXPECT_EQ(CoarsestLevelRegion(reader).rect(), ImageRect(0, 0, 0, 124, 74, 0));
}

} // namespace
} // namespace Quorvel
