// A Quiblet decoder over a healthy host ends every read complete and exact: regions whose
// requests take many items, regions the host asks more of after they finished, and regions that
// need no byte at all.
#include "tests/decoder_shell/QuibletDecoderFixture.h"

using namespace Quorvel;
using namespace QVTest;
using namespace QuorvelTest;

namespace {

class QuibletCompletionTest : public QuibletDecoderTest {
protected:
    // An RGB image of 3 levels in small code blocks: the lengths and the data of a large region
    // take many items of the request budget.
    void serveSmallBlocks(uint32_t width, uint32_t height, int blockSize = 8)
    {
        OG3WriteOptions options;
        options.levels = 3;
        options.blockSize = blockSize;
        serve(writeTestImage(width, height, 3, options).bytes);
    }

    IAllocationSettings* settings()
    {
        IAllocationSettings* itf = query<IAllocationSettings>(client, IID_IAllocationSettings);
        EXPECT_NE(itf, nullptr);
        return itf;
    }

    // A fresh client polls the region in mode 1 until it says complete, then a fresh client
    // reads it in one mode-2 call; both end exact.
    void expectBothModesComplete(double x, double y, int32_t width, int32_t height, double magnification,
                                 int pollInterval = 10)
    {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                     std::to_string(height) + " at " + std::to_string(magnification));
        Read direct(x, y, width, height, magnification);
        const std::vector<uint8_t> expected = readThrough(server, direct, 1);
        ASSERT_EQ(openClient(), S_OK);
        Read polled(x, y, width, height, magnification);
        EXPECT_EQ(pollUntilComplete(polled, pollInterval), S_OK);
        EXPECT_EQ(polled.request.complete, 1);
        EXPECT_EQ(polled.memory, expected);
        ASSERT_EQ(openClient(), S_OK);
        expectSameAsServer(x, y, width, height, magnification);
    }
};

TEST_F(QuibletCompletionTest, ALargeRegionOfSmallBlocksCompletesInBothModes)
{
    // The lengths alone of this region fill many request items; a host polling it, or reading
    // it in one fetching call, still ends with all of it.
    serveSmallBlocks(1024, 1024);
    expectBothModesComplete(100, 100, 800, 800, 1.0, 500);
}

TEST_F(QuibletCompletionTest, RegionsOfManyItemsCompleteAtEveryLevel)
{
    serveSmallBlocks(384, 320);
    struct Case {
        double x, y;
        int32_t width, height;
        double magnification;
    };
    const Case cases[] = {
        {0, 0, 384, 320, 1.0},     {13, 7, 300, 250, 1.0}, {0, 0, 192, 160, 0.5},
        {0, 0, 96, 80, 0.25},      {0, 0, 48, 40, 0.125},
        {100, 60, 400, 300, 2.0},  {600, 400, 300, 200, 4.0},
    };
    for (const Case& c : cases)
        expectBothModesComplete(c.x, c.y, c.width, c.height, c.magnification);
}

TEST_F(QuibletCompletionTest, AFinishedRegionTheHostAsksMoreOfIsFetchedAgain)
{
    // Each road first makes the region whole for settings that ask less than all of it, then
    // changes the setting back: the next reads fetch the rest instead of failing for ever.
    struct Road {
        const char* name;
        std::function<void(IAllocationSettings&)> askLess;
        std::function<void(IAllocationSettings&)> askAll;
    };
    const Road roads[] = {
        {"completeness", [](IAllocationSettings& s) { EXPECT_EQ(s.SetCompleteness(0.25f), S_OK); },
         [](IAllocationSettings& s) { EXPECT_EQ(s.SetCompleteness(1.0f), S_OK); }},
        {"slope threshold", [](IAllocationSettings& s) { EXPECT_EQ(s.SetSlopeThreshold(1e6f), S_OK); },
         [](IAllocationSettings& s) {
             EXPECT_EQ(s.SetSlopeThreshold(-std::numeric_limits<float>::infinity()), S_OK);
         }},
        {"target size", [](IAllocationSettings& s) { EXPECT_EQ(s.SetTargetSize(600), S_OK); },
         [](IAllocationSettings& s) { EXPECT_EQ(s.SetTargetSize(0), S_OK); }},
    };
    serveSmallBlocks(96, 64);
    Read direct(0, 0, 96, 64, 1.0);
    const std::vector<uint8_t> expected = readThrough(server, direct, 1);
    for (const Road& road : roads) {
        for (const int mode : {1, 2}) {
            SCOPED_TRACE(std::string(road.name) + " in mode " + std::to_string(mode));
            ASSERT_EQ(openClient(), S_OK);
            IAllocationSettings* itf = settings();
            ASSERT_NE(itf, nullptr);
            road.askLess(*itf);
            // A polling host, or one fetching call.
            const auto readInMode = [&](Read& read) {
                return mode == 1 ? pollUntilComplete(read) : client->ReadRegion(&read.request, 2, nullptr);
            };
            // What the settings ask for is held: complete for them, in either mode.
            Read less(0, 0, 96, 64, 1.0);
            EXPECT_EQ(readInMode(less), S_OK);
            EXPECT_EQ(less.request.complete, 1);

            road.askAll(*itf);
            itf->Release();
            Read all(0, 0, 96, 64, 1.0);
            EXPECT_EQ(readInMode(all), S_OK);
            EXPECT_EQ(all.request.complete, 1);
            EXPECT_EQ(all.memory, expected);
        }
    }
}

TEST_F(QuibletCompletionTest, ARegionOutsideTheImageIsCompleteWithTheBackground)
{
    serve(og3Image(64, 48, 3, 2).bytes);
    struct Case {
        double x, y;
        int32_t width, height;
        double magnification;
    };
    const Case cases[] = {{100, 10, 20, 20, 1.0}, {64, 0, 8, 48, 1.0}, {0, 48, 64, 4, 1.0},
                          {40, 30, 10, 10, 0.5}, {300, 10, 20, 20, 4.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " at " + std::to_string(c.magnification));
        Read direct(c.x, c.y, c.width, c.height, c.magnification);
        const std::vector<uint8_t> expected = readThrough(server, direct, 1);
        for (const int mode : {1, 2}) {
            ASSERT_EQ(openClient(), S_OK);
            Read read(c.x, c.y, c.width, c.height, c.magnification);
            EXPECT_EQ(readThrough(client, read, mode), expected);
            EXPECT_EQ(read.request.complete, 1);
        }
    }
}

} // namespace
