/*
 * Checks the BMP writer byte by byte. Each case exports a patterned image through exportToFile,
 * reads the file back with readWholeFile and compares the file header, the 40-byte info header,
 * the grey palette and every pixel and row-fill byte at the offsets BMP fixes. A second test hands
 * the file to Python's PIL as an independent decoder. A third checks that fractional sizes are
 * truncated and that four-band input is written as 24-bit. The le32 and le16 helpers read
 * little-endian fields out of the byte string.
 */
#include "export/ExportResult.h"
#include "export/PluginExports.h"
#include "tests/common/ExternalTool.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/export/ExportTestSupport.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QVTest;

namespace {

// Assembles four bytes, lowest first. The top byte is widened to uint32_t before its shift, so a
// byte of 128 or more does not shift into int's sign bit.
uint32_t le32(const std::string& b, size_t at)
{
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint16_t le16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

} // namespace

TEST(BmpImageWriter, WritesHeadersRowsAndFillBytesAtTheirPlaces)
{
    // Expected layout per size. Rows are padded to a multiple of four bytes, so for 5x2 RGB a
    // 15-byte row takes a 16-byte stride and the file is 54 + 2*16 = 86 bytes. Grey cases
    // (colorSpace 3) carry a 256-entry, 4-byte palette, which moves the pixels to 54 + 1024 =
    // 1078. A 5x3 grey image has 8-byte rows, hence 1078 + 24.
    struct Case {
        int width, height, colorSpace;
        uint32_t fileSize, pixelOffset, stride;
        uint16_t bits;
        uint32_t imageSize;
    } cases[] = {
        {1, 1, 0, 58, 54, 4, 24, 0},
        {3, 2, 0, 78, 54, 12, 24, 0},
        {4, 2, 0, 78, 54, 12, 24, 0},
        {5, 2, 0, 86, 54, 16, 24, 0},
        {1, 1, 3, 1082, 1078, 4, 8, 1},
        {5, 3, 3, 1078 + 24, 1078, 8, 8, 15},
    };
    TemporaryDirectory dir;
    for (const Case& c : cases) {
        // Grey takes one sample per pixel and the other cases three, matching the bands
        // describePixels derives from the colour space.
        int components = c.colorSpace == 3 ? 1 : 3;
        std::vector<uint8_t> pixels = patternPixels(c.width, c.height, components, components);
        ImageRequest request = describePixels(pixels, c.width, c.height, c.colorSpace, components);
        std::string path = dir.file("out.bmp");
        ASSERT_EQ(exportToFile(ExportFormat::BMP, path.c_str(), &request), S_OK);
        std::string b = readWholeFile(path);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_EQ(b.size(), c.fileSize);
        EXPECT_EQ(b.substr(0, 2), "BM");
        EXPECT_EQ(le32(b, 2), c.fileSize);
        EXPECT_EQ(le32(b, 6), 0u);
        EXPECT_EQ(le32(b, 10), c.pixelOffset);
        // The info header's own size, 40, follows the 14-byte file header; the plane count at 26
        // must be 1.
        EXPECT_EQ(le32(b, 14), 40u);
        EXPECT_EQ(le32(b, 18), static_cast<uint32_t>(c.width));
        EXPECT_EQ(le32(b, 22), static_cast<uint32_t>(c.height));
        EXPECT_EQ(le16(b, 26), 1);
        EXPECT_EQ(le16(b, 28), c.bits);
        EXPECT_EQ(le32(b, 30), 0u);
        EXPECT_EQ(le32(b, 34), c.imageSize);
        // Horizontal and vertical resolution, colours used and important colours are all written
        // as zero.
        for (size_t at = 38; at < 54; at += 4)
            EXPECT_EQ(le32(b, at), 0u);
        if (c.colorSpace == 3) {
            // The palette is a grey ramp: entry i holds i in blue, green and red, and zero in the
            // fourth byte.
            for (uint32_t i = 0; i < 256; ++i)
                ASSERT_EQ(le32(b, 54 + 4 * i), i | i << 8 | i << 16) << i;
        }
        // Rows bottom-up, blue-green-red, zero fill up to the stride.
        for (int y = 0; y < c.height; ++y) {
            // For 3x2 RGB, image row 0 starts at 54 + 1*12 = 66 and image row 1 at 54.
            size_t row = c.pixelOffset + static_cast<size_t>(c.height - 1 - y) * c.stride;
            // Byte k of a pixel holds component components-1-k, so for RGB byte 0 holds channel 2;
            // for grey it is the single component.
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < components; ++k)
                    ASSERT_EQ(static_cast<uint8_t>(b[row + x * components + k]),
                              patternSample(x, y, components - 1 - k))
                        << x << "," << y << "," << k;
            // For 5x2 RGB only the byte at row+15 lies between the pixels and the 16-byte stride.
            for (size_t at = row + c.width * components; at < row + c.stride; ++at)
                ASSERT_EQ(b[at], 0) << "fill byte of row " << y;
        }
    }
}

TEST(BmpImageWriter, AnIndependentReaderGetsTheHostsPixelsBack)
{
    // pythonWithPil gives an empty string when no interpreter with PIL is found, and the test is
    // skipped then.
    if (pythonWithPil().empty())
        GTEST_SKIP() << "python3-pil is not installed";
    // Each case lays out the same 5x3 image differently in memory; whatever the layout, the
    // decoded file must equal the tightly packed canonical pattern.
    struct Case {
        const char* name;
        int colorSpace, components, samples;
        std::vector<int> offsets;
        int stride;
        const char* mode;
    } cases[] = {
        {"rgb", 0, 3, 3, {}, 0, "RGB"},
        {"display form, blue first, padded pixels and rows", 0, 3, 4, {2, 1, 0}, 5 * 4 + 3, "RGB"},
        {"grey", 3, 1, 1, {}, 0, "L"},
        {"grey among extra samples", 3, 1, 2, {1}, 0, "L"},
    };
    TemporaryDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the second case red sits at byte 2, green at 1 and blue at 0, while byte 3 of each
        // pixel stays 0xEE. Its rows are 23 bytes, 3 beyond the 20 the pixels use, so the writer
        // must skip both kinds of padding.
        std::vector<uint8_t> pixels = patternPixels(5, 3, c.components, c.samples, c.offsets, c.stride);
        ImageRequest request = describePixels(pixels, 5, 3, c.colorSpace, c.samples, c.offsets, c.stride);
        std::string path = dir.file("round.bmp");
        ASSERT_EQ(exportToFile(ExportFormat::BMP, path.c_str(), &request), S_OK);
        DecodedImage image;
        ASSERT_TRUE(decodeWithPil(path, image));
        // PIL reports RGB for the three-band cases and L for grey.
        EXPECT_EQ(image.mode, c.mode);
        EXPECT_EQ(image.width, 5);
        EXPECT_EQ(image.height, 3);
        EXPECT_EQ(image.pixels, canonicalPattern(5, 3, c.components));
    }
}

TEST(BmpImageWriter, CutsFractionalSizesAndConvertsOtherColourSpacesToRgb)
{
    TemporaryDirectory dir;
    // The buffer holds 11x5 pixels with 33-byte rows, so even a size rounded up to 11x5 could be
    // read; the header shows 10.9 and 4.2 truncated to 10 and 4.
    std::vector<uint8_t> pixels = patternPixels(11, 5, 3, 3);
    ImageRequest request = describePixels(pixels, 11, 5, 0, 3);
    request.width = 10.9;
    request.height = 4.2;
    std::string path = dir.file("cut.bmp");
    ASSERT_EQ(exportToFile(ExportFormat::BMP, path.c_str(), &request), S_OK);
    std::string b = readWholeFile(path);
    EXPECT_EQ(le32(b, 18), 10u);
    EXPECT_EQ(le32(b, 22), 4u);

    // Four-band input with colorSpace 2 is converted before writing, so the header shows 24 bits.
    // Four pixels of 3 bytes make 12-byte rows, already a multiple of four, so the file is 54 +
    // 2*12 bytes.
    std::vector<uint8_t> cmyk = patternPixels(4, 2, 4, 4);
    ImageRequest cmykRequest = describePixels(cmyk, 4, 2, 2, 4);
    ASSERT_EQ(exportToFile(ExportFormat::BMP, path.c_str(), &cmykRequest), S_OK);
    b = readWholeFile(path);
    EXPECT_EQ(le16(b, 28), 24);
    EXPECT_EQ(b.size(), 54u + 2 * 12);
}
