/*
 * Checks the JPEG export in three ways. The file must decode with PIL to the request's size and
 * mode, close to its pixels. Colour spaces other than grey must come out as three-component RGB.
 * exportJpegToMemory must return the same bytes that exportToFile writes for the same request.
 * Tests needing python3-pil skip when it is missing.
 */
#include "export/PluginExports.h"
#include "tests/common/ExternalTool.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/export/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace Quorvel;
using namespace QVTest;

namespace {

// A smooth image, as JPEG is made for: gradients per channel.
std::vector<uint8_t> smoothPixels(int width, int height, int components)
{
    // The product is taken in size_t rather than int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(static_cast<size_t>(y) * width + x) * components + c] =
                    static_cast<uint8_t>(40 + (c == 0 ? x * 3 : c == 1 ? y * 3 : (x + y) + 30 * c) % 180);
    return pixels;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double squared = 0;
    for (size_t i = 0; i < a.size(); ++i)
        squared += (a[i] - b[i]) * (a[i] - b[i]);
    double mse = squared / static_cast<double>(a.size());
    // Identical buffers give an mse of 0, where the log would be infinite, so a fixed 99 dB stands
    // for a perfect match.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

TEST(JpegImageWriter, DecodesToTheRightSizeAndModeCloseToTheSource)
{
    if (pythonWithPil().empty())
        GTEST_SKIP() << "python3-pil is not installed";
    struct Case {
        const char* name;
        int colorSpace, components;
        const char* mode;
    } cases[] = {
        {"rgb", 0, 3, "RGB"},
        {"grey", 3, 1, "L"},
    };
    TemporaryDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 61 × 37 is not a multiple of JPEG's 8 × 8 blocks, so partial blocks at the right and
        // bottom edges are exercised.
        std::vector<uint8_t> pixels = smoothPixels(61, 37, c.components);
        ImageRequest request = describePixels(pixels, 61, 37, c.colorSpace, c.components);
        std::string path = dir.file("out.jpg");
        ASSERT_EQ(exportToFile(ExportFormat::JPEG, path.c_str(), &request), S_OK);
        DecodedImage image;
        ASSERT_TRUE(decodeWithPil(path, image));
        EXPECT_EQ(image.mode, c.mode);
        EXPECT_EQ(image.width, 61);
        EXPECT_EQ(image.height, 37);
        ASSERT_EQ(image.pixels.size(), pixels.size());
        // Lossy error is allowed, but the PSNR must stay above 30 dB.
        EXPECT_GT(psnr(image.pixels, pixels), 30.0);
    }
}

TEST(JpegImageWriter, ColourSpacesOtherThanGreyBecomeThreeComponents)
{
    if (pythonWithPil().empty())
        GTEST_SKIP() << "python3-pil is not installed";
    struct Case {
        int colorSpace, components;
    } cases[] = {{2, 4}, {10, 3}};
    TemporaryDirectory dir;
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels = patternPixels(8, 8, c.components, c.components);
        ImageRequest request = describePixels(pixels, 8, 8, c.colorSpace, c.components);
        std::string path = dir.file("cs.jpg");
        ASSERT_EQ(exportToFile(ExportFormat::JPEG, path.c_str(), &request), S_OK) << c.colorSpace;
        DecodedImage image;
        ASSERT_TRUE(decodeWithPil(path, image));
        EXPECT_EQ(image.mode, "RGB") << c.colorSpace;
    }
}

TEST(JpegImageWriter, TheMemoryJpegEqualsTheFileJpegOfTheSameRequest)
{
    TemporaryDirectory dir;
    struct Case {
        int width, height;
    } cases[] = {{1, 1}, {61, 37}, {700, 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> pixels = patternPixels(c.width, c.height, 3, 3);
        ImageRequest request = describePixels(pixels, c.width, c.height, 0, 3);
        std::string path = dir.file("same.jpg");
        ASSERT_EQ(exportToFile(ExportFormat::JPEG, path.c_str(), &request), S_OK);
        unsigned char* data = nullptr;
        uint32_t size = 0;
        // The buffer comes back through data and size and belongs to the caller, who releases it
        // with std::free.
        ASSERT_EQ(exportJpegToMemory(&request, &data, &size), S_OK);
        ASSERT_NE(data, nullptr);
        std::string fromFile = readWholeFile(path);
        // Both paths must produce byte-identical streams for the one-pixel, odd and larger sizes
        // alike.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), fromFile);
        // 0xFF 0xD8 is the JPEG start-of-image marker.
        EXPECT_EQ(data[0], 0xFF);
        EXPECT_EQ(data[1], 0xD8);
        std::free(data);
    }
}
