// A region whose data other reads pushed out of the document is fetched again when the host
// reads it again, instead of being taken for a request given up.
#include "tests/decoder_shell/QuibletDecoderFixture.h"

using namespace Quorvel;
using namespace QVTest;
using namespace QuorvelTest;

namespace {

TEST_F(QuibletDecoderTest, ARegionOthersEvictedIsFetchedAgain)
{
    // A small region read whole, then two large ones that together fill the document's store,
    // so that the small one's data, the least recently used, are pushed out: a message list of
    // many small tiles (its tile cache keeps 10000) and a document container of many small code
    // blocks (its block store keeps 50000 block bands).
    struct Road {
        const char* name;
        std::function<std::vector<uint8_t>()> write;
        int32_t width, height;
    };
    const Road roads[] = {
        {"message list",
         [] {
             OG2WriteOptions options;
             options.levels = 2;
             options.blockWidth = options.blockHeight = 16;
             options.chunkWidth = options.chunkHeight = 8;
             return writeOG2File(og2TestPixels(896, 896, 3), options);
         },
         896, 896},
        {"document container",
         [] {
             OG3WriteOptions options;
             options.levels = 2;
             options.blockSize = 4;
             return writeTestImage(1024, 768, 1, options).bytes;
         },
         1024, 768},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        serve(road.write());
        ASSERT_EQ(openClient(), S_OK);
        const int32_t half = road.width / 2;
        Read small(0, 0, 64, 64, 1.0);
        ASSERT_EQ(client->ReadRegion(&small.request, 2, nullptr), S_OK);
        ASSERT_EQ(small.request.complete, 1);
        // The worker, which had the request queued too, finds it whole and finishes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Neither touches the small region's blocks, nor those its wavelet reaches into.
        Read right(half, 0, road.width - half, road.height, 1.0), below(0, 192, half, road.height - 192, 1.0);
        for (Read* other : {&right, &below}) {
            ASSERT_EQ(client->ReadRegion(&other->request, 2, nullptr), S_OK);
            ASSERT_EQ(other->request.complete, 1);
        }

        // The small region lacks what the others pushed out; polling brings it back whole.
        Read again(0, 0, 64, 64, 1.0);
        ASSERT_EQ(client->ReadRegion(&again.request, 1, nullptr), S_OK);
        EXPECT_EQ(again.request.complete, 0) << "nothing was evicted: the case tests nothing";
        EXPECT_EQ(pollUntilComplete(again), S_OK);
        EXPECT_EQ(again.request.complete, 1);
        Read direct(0, 0, 64, 64, 1.0);
        EXPECT_EQ(again.memory, readThrough(server, direct, 1));
        closeClient();
        items->Release();
        items = nullptr;
        server->Release();
        server = nullptr;
    }
}

} // namespace
