/*
 * Tests of an image stage's strip height setting, its progress and interrupt hooks, and a full
 * read of a level region from a fake stage. The read test maps a level-0 region to level 1 and
 * sets it as the request. It then runs begin, a loop of hasMoreStrips and readStrip, and end,
 * checking each strip's byte count and last sample. A recording hook collects the progress
 * fractions along the way.
 */
#include "image/ImageStage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/common/FakeImageStage.h"

namespace Quorvel {
namespace {

// Progress hook that appends every fraction to a vector owned by the caller and answers with
// status, which stays 0 unless the test sets it.
struct RecordingProgress : ProgressHook {
    std::vector<float>* seen;
    int32_t status = 0;
    explicit RecordingProgress(std::vector<float>* s) : seen(s) {}
    int32_t report(float fraction) override
    {
        seen->push_back(fraction);
        return status;
    }
};

// Interrupt hook with a fixed answer whose destructor raises a flag, so a test can see when its
// owner destroys it.
struct FixedInterrupt : InterruptHook {
    int32_t answer;
    bool* deleted;
    FixedInterrupt(int32_t a, bool* d) : answer(a), deleted(d) {}
    ~FixedInterrupt() override { *deleted = true; }
    int32_t isInterrupted() override { return answer; }
};

TEST(ImageStageTest, StripHeightRefusesZero)
{
    QuorvelTest::FakeImageStage stage(10, 10, 1, 1, 1, 16);
    // A zero height is refused and leaves the previous height of 16 in place; the default stays 16
    // even after a valid change.
    EXPECT_FALSE(stage.setStripHeight(0));
    EXPECT_EQ(stage.stripHeight(), 16);
    EXPECT_TRUE(stage.setStripHeight(5));
    EXPECT_EQ(stage.stripHeight(), 5);
    EXPECT_EQ(stage.defaultStripHeight(), 16);
}

TEST(ImageStageTest, HooksAndMonitor)
{
    std::vector<float> seen;
    RecordingProgress progress(&seen);
    progress.status = 4;
    // The hook's status comes back unchanged, 4 here, while a StageHooks holding no hooks answers
    // 0.
    StageHooks hooks{&progress, nullptr};
    EXPECT_EQ(hooks.reportProgress(0.5f), 4);
    EXPECT_EQ(StageHooks{}.reportProgress(0.5f), 0);

    ProgressMonitor empty;
    empty.reportProgress(0.25f);
    EXPECT_FALSE(empty.isInterrupted());

    bool deleted = false;
    {
        std::vector<float> monitorSeen;
        // The monitor owns both hooks, so leaving this block must destroy the interrupt hook and
        // set deleted.
        ProgressMonitor monitor(std::make_unique<RecordingProgress>(&monitorSeen),
                                std::make_unique<FixedInterrupt>(3, &deleted));
        monitor.reportProgress(0.75f);
        EXPECT_TRUE(monitor.isInterrupted());
        EXPECT_EQ(monitorSeen, std::vector<float>{0.75f});
    }
    EXPECT_TRUE(deleted);
}

TEST(ImageStageTest, FakeStageDeliversStripsOfTheRequest)
{
    std::vector<float> seen;
    RecordingProgress progress(&seen);
    QuorvelTest::FakeImageStage stage(100, 60, 3, 2, 4, 16, &progress);
    RegionRect atLevel;
    // At level 1 the near edges halve and the far edges round up: 59/2 gives 30 and 49/2 gives 25,
    // so the request is 26 by 21 pixels.
    ASSERT_EQ(stage.mapRegionToLevel(RegionRect{10, 10, 59, 49}, 1, atLevel), 0);
    EXPECT_EQ(atLevel, (RegionRect{5, 5, 30, 25}));
    ASSERT_EQ(stage.setRequest(atLevel, 1), 0);
    ASSERT_EQ(stage.begin(), 0);
    int strips = 0;
    while (stage.hasMoreStrips()) {
        RegionRect rect;
        const uint8_t* data = nullptr;
        int64_t bytes = 0;
        ASSERT_EQ(stage.readStrip(rect, data, bytes), 0);
        // The byte count implies three samples of two bytes for each pixel of the strip.
        EXPECT_EQ(bytes, rect.width() * rect.height() * 3 * 2);
        uint16_t last;
        std::memcpy(&last, data + bytes - 2, 2);
        // The last two bytes are compared with the fake's sampleAt for the strip's far corner (x1,
        // y1).
        EXPECT_EQ(last, uint16_t(QuorvelTest::FakeImageStage::sampleAt(rect.x1, rect.y1, 2, 1)));
        ++strips;
    }
    EXPECT_EQ(strips, 2);  // 21 rows in strips of 16
    EXPECT_EQ(stage.end(), 0);
    // Fractions count rows delivered out of 21: 0 before any strip, 16/21 after the first strip,
    // then 1.0 twice.
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 16.0f / 21.0f, 1.0f, 1.0f}));
}

} // namespace
} // namespace Quorvel
