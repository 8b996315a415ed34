/*
 * Tests the image description read from a container. It covers raiseStatus's mapping of statuses
 * to exception codes, colorSpaceFromCode, a written image's sizes and georeference, crops, byte
 * totals past 32 bits, and records refused when they open. Containers come from the image writer
 * or from ContainerBuilder and are opened over memory streams. Each description then reads its
 * record by image index, and open succeeds only once.
 */
#include "format/og3/OG3ImageInfo.h"

#include "format/container/ImageContainer.h"
#include "support/QVUtilException.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3ImageWriter.h"

#include <gtest/gtest.h>

using namespace Quorvel;

namespace {

// A container over the bytes, opened.
struct OpenContainer {
    // Declared before the container so it is built first and destroyed last, since the container
    // is given only its raw pointer.
    std::unique_ptr<QVDynamicMemStream> stream;
    std::unique_ptr<StreamImageContainer> container;

    explicit OpenContainer(const std::vector<uint8_t>& bytes)
        : stream(memoryStreamOf(bytes)), container(std::make_unique<StreamImageContainer>(stream.get(), true))
    {
        // EXPECT rather than ASSERT, since a constructor cannot return early; a failed open is
        // recorded and the test goes on.
        EXPECT_EQ(container->open(), 0);
    }
};

// Every body made here has 32 bit planes; all other fields keep ImageInfoBody's defaults.
ImageInfoBody body(uint32_t width, uint32_t height, uint8_t levels)
{
    ImageInfoBody b;
    b.width = width;
    b.height = height;
    b.levelCount = levels;
    b.bitPlaneCount = 32;
    return b;
}

} // namespace

TEST(OG3ImageInfo, RaiseStatusAndColourCodes)
{
    // Pairs of status and the exception code it must raise. 2014 and 2015 share 13018, and 1 and
    // 2008 pass through as they are. Every status must throw, so ADD_FAILURE marks any that
    // returns.
    const std::pair<int, int> statuses[] = {{2001, 13006}, {2002, 13007}, {2003, 13008}, {2004, 13003},
                                            {2005, 13010}, {2006, 13011}, {2007, 13017}, {2009, 13012},
                                            {2010, 13013}, {2012, 13015}, {2013, 13016}, {2014, 13018},
                                            {2015, 13018}, {1, 1},         {2008, 2008}};
    for (const auto& [status, code] : statuses) {
        try {
            raiseStatus(status);
            ADD_FAILURE() << status;
        } catch (const QVUtilException& e) {
            EXPECT_EQ(e.code(), code) << status;
        }
    }
    // Colour codes and the colour space value each gives; 7 and 0 both give -1.
    const std::pair<int, int32_t> codes[] = {{1, 3}, {5, 3000}, {7, -1}, {8, 10}, {9, 11},
                                             {10, 0}, {11, 2}, {12, 4}, {0, -1}};
    for (const auto& [code, space] : codes)
        EXPECT_EQ(colorSpaceFromCode(code), space) << code;
}

TEST(OG3ImageInfo, DescribesTheImage)
{
    // Image index 2 and 16-bit samples give bytesPerSample 2 and totalBytes 40 x 20 x 3 x 2 =
    // 4800. World width is 40 pixels x 0.5 = 20.
    OG3WriteOptions options;
    options.imageIndex = 2;
    options.bitsPerSample = 16;
    options.geo = OG3GeoPlacement{10, 20, 29.5, 10.5, 0.5, -0.5};
    OG3PixelImage image;
    image.width = 40;
    image.height = 20;
    image.bands = 3;
    image.samples.assign(40 * 20 * 3, 1000);
    OpenContainer c(writeOG3Container(image, options));
    OG3FileImageInfo info(c.container.get(), 2);
    ASSERT_EQ(info.open(), 0);
    EXPECT_EQ(info.width(), 40);
    EXPECT_EQ(info.height(), 20);
    EXPECT_EQ(info.levelCount(), 2);
    EXPECT_EQ(info.bandCount(), 3);
    EXPECT_EQ(info.bytesPerSample(), 2);
    EXPECT_EQ(info.totalBytes(), 40u * 20 * 3 * 2);
    EXPECT_EQ(info.record().imageIndex, 2u);
    EXPECT_TRUE(info.hasGeoreference());
    EXPECT_EQ(info.xOrigin(), 10);
    EXPECT_EQ(info.yEnd(), 10.5);
    EXPECT_EQ(info.yResolution(), -0.5);
    EXPECT_EQ(info.worldWidth(), 20);
    EXPECT_FALSE(info.hasTransparentValue());
    EXPECT_EQ(info.transparentValue(), nullptr);
    EXPECT_EQ(info.container(), c.container.get());
    // A second open gives 2010. So does opening index 0, where the writer put no image.
    EXPECT_EQ(info.open(), 2010);   // once only

    OG3FileImageInfo missing(c.container.get(), 0);
    EXPECT_EQ(missing.open(), 2010);
}

TEST(OG3ImageInfo, CropAndLargeImages)
{
    // The crop spans 10..109 by 20..69, so the description reports 100 x 50. Its five levels drop
    // to 4 for a crop at level 1.
    ImageInfoBody cropped = body(300, 200, 5);
    cropped.flags |= 0x8000;
    cropped.cropX0 = 10;
    cropped.cropY0 = 20;
    cropped.cropX1 = 109;
    cropped.cropY1 = 69;
    cropped.cropLevel = 1;
    // 60000 x 60000 x 3 bands x 2 bytes = 21600000000, a total that needs more than 32 bits.
    ImageInfoBody large = body(60000, 60000, 4);
    large.bandCount = 3;
    large.bitsPerSample = 16;
    large.blockSize = 64;
    ContainerBuilder builder;
    builder.imageInfo(1, cropped).imageInfo(2, large);
    OpenContainer c(builder.bytes());

    OG3FileImageInfo crop(c.container.get(), 1);
    ASSERT_EQ(crop.open(), 0);
    EXPECT_EQ(crop.width(), 100);
    EXPECT_EQ(crop.height(), 50);
    EXPECT_EQ(crop.levelCount(), 4);
    EXPECT_FALSE(crop.hasGeoreference());

    OG3FileImageInfo big(c.container.get(), 2);
    ASSERT_EQ(big.open(), 0);
    EXPECT_EQ(big.totalBytes(), 21600000000ull);
}

// Descriptions whose counts no table could hold are refused when they open, before anything is
// sized from them.
TEST(OG3ImageInfo, RefusesAbsurdRecords)
{
    // Block size 0, no bands and 64 levels are refused here with 2001, unlike the other cases'
    // 2005. The band case is 65535 x 255 planes; the wide case is 200000 one-pixel block columns,
    // past 16 bits; the crop case ends at x 64 on a 64-wide image.
    const struct {
        const char* name;
        void (*change)(ImageInfoBody&);
        int status;
    } cases[] = {
        {"no planes", [](ImageInfoBody& b) { b.bitPlaneCount = 0; }, 2005},
        {"no width", [](ImageInfoBody& b) { b.width = 0; }, 2005},
        {"every band and plane", [](ImageInfoBody& b) { b.bandCount = 65535; b.bitPlaneCount = 255; }, 2005},
        {"block size 1 over a wide image", [](ImageInfoBody& b) { b.width = 200000; b.blockSize = 1; b.levelCount = 0; }, 2005},
        {"crop outside the image", [](ImageInfoBody& b) { b.flags |= 0x8000; b.cropX1 = 64; b.cropY1 = 1; }, 2005},
        // Sizes of 32 bits, read as int -2147483648 and -1, are refused before any size is
        // derived from them.
        {"width of 2^31", [](ImageInfoBody& b) { b.width = 0x80000000u; }, 2005},
        {"height of 2^32 - 1", [](ImageInfoBody& b) { b.height = 0xFFFFFFFFu; }, 2005},
        {"crop at the 31-bit limits", [](ImageInfoBody& b) { b.flags |= 0x8000; b.cropX0 = 0x80000000u; b.cropX1 = 0x7FFFFFFF; }, 2005},
        {"block size 0", [](ImageInfoBody& b) { b.blockSize = 0; }, 2001},
        {"no bands", [](ImageInfoBody& b) { b.bandCount = 0; }, 2001},
        {"64 levels", [](ImageInfoBody& b) { b.levelCount = 64; }, 2001},
    };
    // Each case is the only record, at index 0, of its own container: a 64 x 48 body of two
    // levels.
    for (const auto& c : cases) {
        ImageInfoBody b = body(64, 48, 2);
        c.change(b);
        ContainerBuilder builder;
        builder.imageInfo(0, b);
        OpenContainer opened(builder.bytes());
        OG3FileImageInfo info(opened.container.get(), 0);
        EXPECT_EQ(info.open(), c.status) << c.name;
    }
}
