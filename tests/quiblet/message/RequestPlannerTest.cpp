#include "quiblet/message/RequestPlanner.h"

#include "quiblet/message/QuibletStatus.h"
#include "quiblet/message/TileCache.h"
#include "tests/common/FaultyStream.h"
#include "tests/format/og2/OG2TestSupport.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

// A level is the grid the decoder draws, each halving rounding up: a 33 x 30 image is 17 x 15
// at level 1 and 9 x 8 at level 2. Its last column and row need data like any other; one past
// them is outside the image.
TEST(RequestPlanner, ALevelReachesTheDecodersLastColumnAndRow)
{
    OG2WriteOptions options;
    options.levels = 2;
    options.blockWidth = options.blockHeight = 16;
    options.chunkWidth = options.chunkHeight = 8;
    const auto decoder = gridDecoderOf(writeOG2File(og2TestPixels(33, 30, 3), options));
    const DecoderRequestGrid grid(*decoder);
    const struct {
        int level;
        int32_t x0, y0, x1, y1;
        int status;
    } cases[] = {
        {2, 8, 0, 8, 7, 0},
        {2, 0, 7, 8, 7, 0},
        {2, 9, 0, 9, 7, QB_STS_OUTSIDE_IMAGE},
        {2, 0, 8, 8, 8, QB_STS_OUTSIDE_IMAGE},
        {1, 16, 0, 16, 14, 0},
        {1, 0, 14, 16, 14, 0},
        {1, 17, 0, 17, 14, QB_STS_OUTSIDE_IMAGE},
        {0, 32, 0, 32, 29, 0},
        {0, 33, 0, 33, 29, QB_STS_OUTSIDE_IMAGE},
        {-1, 65, 0, 65, 59, 0},
        {-1, 0, 59, 65, 59, 0},
        {-1, 66, 0, 66, 59, QB_STS_OUTSIDE_IMAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " (" << c.x0 << "," << c.y0 << ")-(" << c.x1 << ","
                                        << c.y1 << ")");
        TileCache cache(1000, -1);
        FaultyStream request;
        EXPECT_EQ(planRegionRequest(request, grid, cache, ImageRect(c.x0, c.y0, 0, c.x1, c.y1, 0), c.level), c.status);
        EXPECT_EQ(request.content().empty(), c.status != 0);
    }
}
