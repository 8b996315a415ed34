// Mosaics of OG3 tiles and embedded older-generation files through the Quiblet decoder, under
// the request budget it sets: a fresh client over a healthy container ends complete and exact,
// read in one mode-2 call and polled in mode 1, for the whole mosaic and for embedded tiles.
#include "tests/decoder_shell/FileItemAccess.h"
#include "tests/decoder_shell/QuibletDecoderFixture.h"

using namespace Quorvel;
using namespace QVTest;
using namespace QuorvelTest;

namespace {

TEST_F(QuibletDecoderTest, AMosaicWithEmbeddedFilesEndsCompleteAndExactInBothModes)
{
    // 400 x 250: two OG3 tiles and two older-generation files of 200 x 125 each.
    const std::vector<uint8_t> mosaic = quarteredMosaic(200, 125, 3);
    ASSERT_NO_FATAL_FAILURE(openServer(mosaic));
    items = FileItemAccess::create(mosaic);
    const struct {
        const char* name;
        double x, y;
        int32_t width, height;
    } regions[] = {
        {"the whole mosaic", 0, 0, 400, 250},
        {"an embedded tile", 200, 0, 200, 125},
        {"half an embedded tile", 0, 125, 100, 125},
    };
    for (const auto& r : regions) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(openClient(), S_OK);
        expectSameAsServer(r.x, r.y, r.width, r.height, 1.0);

        ASSERT_EQ(openClient(), S_OK);
        Read direct(r.x, r.y, r.width, r.height, 1.0), polled(r.x, r.y, r.width, r.height, 1.0);
        EXPECT_EQ(pollUntilComplete(polled), S_OK);
        EXPECT_EQ(polled.request.complete, 1);
        EXPECT_EQ(polled.memory, readThrough(server, direct, 1));
    }
}

} // namespace
