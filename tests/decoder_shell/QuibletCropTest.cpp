// Cropped images read through the Quiblet decoder at every magnification a host may ask for,
// magnified ones included: what the client asks for, counts and pins for a read must be the
// blocks its decode uses, so that a read said complete has the pixels of a direct decode.
#include "tests/decoder_shell/QuibletDecoderFixture.h"

#include <string>
#include <vector>

using namespace Quorvel;
using namespace QVTest;
using namespace QuorvelTest;

namespace {

struct Crop {
    int32_t x0, y0, x1, y1;
    uint8_t level;
};

// Crop windows off the 4-pixel block grid of a 48 x 36 image of 3 levels, at crop levels 0 to 2
// (the level-2 image is 12 x 9).
const Crop kCrops[] = {{5, 3, 30, 21, 0}, {3, 2, 19, 13, 1}, {1, 1, 9, 7, 2}};
// Reduced, full size and magnified: at crop level 1 a magnification of 2 is stored level 0 and
// one of 4 lies beyond it.
const double kMagnifications[] = {0.5, 1.0, 2.0, 4.0};

struct Window {
    double x, y;
    int32_t width, height;
};

// An inner window, the top-left and bottom-right corners and the whole image, in pixels of the
// magnified image.
std::vector<Window> windowsAt(const ImageInfo& info, double magnification)
{
    const int32_t w = int32_t(std::ceil(info.width * magnification));
    const int32_t h = int32_t(std::ceil(info.height * magnification));
    const int32_t w3 = std::max(1, w / 3), h3 = std::max(1, h / 3);
    return {{double(w / 4), double(h / 4), std::max(1, w / 2), h3},
            {0, 0, w3, h3},
            {double(w - w3), double(h - h3), w3, h3},
            {0, 0, w, h}};
}

std::string describe(const Crop& crop, double magnification, const Window& window)
{
    return "crop level " + std::to_string(crop.level) + ", magnification " + std::to_string(magnification) +
           ", window (" + std::to_string(window.x) + "," + std::to_string(window.y) + ") " +
           std::to_string(window.width) + " x " + std::to_string(window.height);
}

class QuibletCropTest : public QuibletDecoderTest {
protected:
    std::vector<uint8_t> direct(const Window& window, double magnification)
    {
        Read read(window.x, window.y, window.width, window.height, magnification);
        return readThrough(server, read, 1);
    }

    // A mode-1 read of a client that may not hold the window's blocks yet: a read that says
    // complete must have the direct decode's pixels. Then polling ends complete and exact.
    void expectPolledSameAsServer(const Window& window, double magnification)
    {
        const std::vector<uint8_t> expected = direct(window, magnification);
        Read first(window.x, window.y, window.width, window.height, magnification);
        ASSERT_EQ(client->ReadRegion(&first.request, 1, nullptr), S_OK);
        if (first.request.complete == 1) {
            EXPECT_EQ(first.memory, expected) << "said complete before its blocks were held";
        }
        Read polled(window.x, window.y, window.width, window.height, magnification);
        ASSERT_EQ(pollUntilComplete(polled), S_OK);
        EXPECT_EQ(polled.request.complete, 1);
        EXPECT_EQ(polled.memory, expected);
    }
};

TEST_F(QuibletCropTest, EveryMagnificationOfACroppedImageIsCompleteOnlyWhenExact)
{
    for (const Crop& crop : kCrops) {
        serve(croppedImage(crop.x0, crop.y0, crop.x1, crop.y1, crop.level, 48, 36));
        ImageInfo info;
        ASSERT_EQ(server->GetImageInfo(&info), S_OK);
        for (const double m : kMagnifications) {
            for (const Window& window : windowsAt(info, m)) {
                SCOPED_TRACE(describe(crop, m, window));
                // Each window is the first read of a fresh client, in one mode-2 call and by
                // polling in mode 1.
                ASSERT_EQ(openClient(), S_OK);
                expectSameAsServer(window.x, window.y, window.width, window.height, m);
                ASSERT_EQ(openClient(), S_OK);
                expectPolledSameAsServer(window, m);
            }
        }
        stopServing();
    }
}

TEST_F(QuibletCropTest, BlocksHeldForOneMagnificationDoNotCompleteAnother)
{
    // The whole image at full size, then at every other magnification: each read at first
    // finds the blocks of the reads before it held, not necessarily its own.
    for (const Crop& crop : kCrops) {
        serve(croppedImage(crop.x0, crop.y0, crop.x1, crop.y1, crop.level, 48, 36));
        ImageInfo info;
        ASSERT_EQ(server->GetImageInfo(&info), S_OK);
        ASSERT_EQ(openClient(), S_OK);
        expectSameAsServer(0, 0, int32_t(info.width), int32_t(info.height), 1.0);
        for (const double m : {0.5, 2.0, 4.0}) {
            const Window whole = windowsAt(info, m).back();
            SCOPED_TRACE(describe(crop, m, whole));
            expectPolledSameAsServer(whole, m);
        }
        stopServing();
    }
}

} // namespace
