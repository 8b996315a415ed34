#include "tests/format/og2/OG2TestSupport.h"

#include "image/PixelProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// Largest difference between decoded planes and the writer's input planes (Y, I, Q or grey).
double maxError(const OG2Planes& decoded, const OG3PixelImage& image)
{
    const auto planes = og2WriterPlanes(image);
    double worst = 0;
    for (int32_t b = 0; b < decoded.bands; ++b)
        for (int64_t y = 0; y < decoded.height; ++y)
            for (int64_t x = 0; x < decoded.width; ++x)
                worst = std::max(worst, std::fabs(double(decoded.at(x, y, b)) -
                                                  planes[size_t(b)][size_t(y * image.width + x)]));
    return worst;
}

struct Shape {
    uint32_t width, height;
    int bands, levels;
    int block, chunk;
    float step;
    bool dither;
};

// Odd and even sizes, images smaller than their levels, one-block and many-block subbands,
// grey and colour, with and without dither.
const Shape kShapes[] = {
    {61, 47, 1, 3, 16, 8, 0.5f, false},  {64, 64, 3, 2, 64, 32, 1.0f, false}, {33, 20, 3, 4, 8, 4, 0.25f, true},
    {5, 3, 1, 3, 4, 2, 0.5f, false},     {1, 9, 1, 2, 4, 4, 0.5f, true},      {130, 7, 1, 1, 50, 13, 2.0f, false},
    {17, 17, 1, 0, 8, 8, 0.5f, false},
};

OG2WriteOptions optionsOf(const Shape& s)
{
    OG2WriteOptions options;
    options.levels = s.levels;
    options.blockWidth = options.blockHeight = s.block;
    options.chunkWidth = options.chunkHeight = s.chunk;
    options.step = s.step;
    options.dither = s.dither;
    return options;
}

} // namespace

// The whole image decodes to within the quantiser's reach of what was coded: a dead zone of 0.56
// steps per coefficient, spread by the synthesis filters over a few samples.
TEST(OG2RoundTrip, WholeImageWithinTheQuantiserBound)
{
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " bands " << s.bands << " levels " << s.levels);
        const OG3PixelImage image = og2TestPixels(s.width, s.height, s.bands);
        const std::vector<uint8_t> file = writeOG2File(image, optionsOf(s));
        auto decoder = gridDecoderOf(file, s.dither);
        const OG2Planes whole =
            decodeTree(*decoder, ImageRect(0, 0, 0, int32_t(s.width) - 1, int32_t(s.height) - 1, 0), 0);
        ASSERT_EQ(whole.width, s.width);
        ASSERT_EQ(whole.height, s.height);
        EXPECT_LE(maxError(whole, image), 1.5 * s.step);
    }
}

// Any window of a level decodes to the same samples as that window of the level's whole decode.
TEST(OG2RoundTrip, WindowsEqualTheWholeDecode)
{
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " levels " << s.levels);
        const OG3PixelImage image = og2TestPixels(s.width, s.height, s.bands);
        const std::vector<uint8_t> file = writeOG2File(image, optionsOf(s));
        auto decoder = gridDecoderOf(file, s.dither);
        for (int level = 0; level <= s.levels; ++level) {
            int64_t w = s.width, h = s.height;
            for (int i = 0; i < level; ++i) {
                w = (w + 1) / 2;
                h = (h + 1) / 2;
            }
            const OG2Planes whole = decodeTree(*decoder, ImageRect(0, 0, 0, int32_t(w) - 1, int32_t(h) - 1, 0), level);
            const int64_t windows[][4] = {{0, 0, 0, 0}, {w - 1, h - 1, w - 1, h - 1}, {w / 3, h / 4, w / 2, h - 1},
                                          {1 % w, 2 % h, w - 1, 2 % h}, {0, h / 2, w - 1, h / 2 + 1 < h ? h / 2 + 1 : h / 2}};
            for (const auto& win : windows) {
                const OG2Planes part =
                    decodeTree(*decoder, ImageRect(int32_t(win[0]), int32_t(win[1]), 0, int32_t(win[2]), int32_t(win[3]), 0),
                               level);
                for (int32_t b = 0; b < part.bands; ++b)
                    for (int64_t y = 0; y < part.height; ++y)
                        for (int64_t x = 0; x < part.width; ++x)
                            ASSERT_EQ(part.at(x, y, b), whole.at(x + win[0], y + win[1], b))
                                << "level " << level << " window " << win[0] << "," << win[1] << " at " << x << "," << y;
            }
        }
    }
}

// A coarser level is the finer level's image filtered and halved: its mean stays the image's.
TEST(OG2RoundTrip, LevelsKeepTheImageScale)
{
    const OG3PixelImage image = og2TestPixels(96, 80, 1);
    OG2WriteOptions options;
    options.levels = 3;
    options.step = 0.5f;
    const std::vector<uint8_t> file = writeOG2File(image, options);
    auto decoder = gridDecoderOf(file);
    double mean0 = 0;
    for (int32_t v : image.samples)
        mean0 += v;
    mean0 /= double(image.samples.size());
    for (int level = -2; level <= 3; ++level) {
        const int64_t w = level < 0 ? 96 << -level : 96 >> level, h = level < 0 ? 80 << -level : 80 >> level;
        const OG2Planes planes = decodeTree(*decoder, ImageRect(0, 0, 0, int32_t(w) - 1, int32_t(h) - 1, 0), level);
        double mean = 0;
        for (float v : planes.samples)
            mean += v;
        mean /= double(planes.samples.size());
        EXPECT_NEAR(mean, mean0, 1.5) << "level " << level;
    }
}
