/*
 * Tests the strip stage at the end of the chain the reader builds: container, description, decoder
 * and stage. StageChain opens each in that order. stripRows drives a request as the stage
 * requires: set the strip height, set the request, begin, read strips while hasMoreStrips, read
 * once more, end. The tests cover strip heights, progress fractions, clipping, level mapping,
 * refused requests, and images whose level decoder cannot begin.
 */
#include "format/og3/OG3ImageStage.h"

#include "format/container/ImageContainer.h"
#include "format/og3/OG3FileDecoder.h"
#include "format/og3/OG3ImageInfo.h"
#include "tests/format/og3/OG3DecodeFixture.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

class RecordingProgress : public ProgressHook {
public:
    // Keeps every fraction in order and returns 0 each time.
    int32_t report(float fraction) override
    {
        reports.push_back(fraction);
        return 0;
    }
    std::vector<float> reports;
};

// The chain the reader builds, over a file in memory.
struct StageChain {
    // The members are initialized in their declared order, so each part is built after the one
    // whose pointer it takes.
    explicit StageChain(const std::vector<uint8_t>& bytes, ProgressHook* progress = nullptr)
        : stream(memoryStreamOf(bytes)), container(stream.get(), true), description(&container, 0),
          decoder(&description, MEMORY_MODEL_AUTO), stage(&decoder, progress, nullptr)
    {
        EXPECT_EQ(container.open(), 0);
        EXPECT_EQ(description.open(), 0);
        EXPECT_EQ(decoder.open(), 0);
        EXPECT_EQ(stage.initialize(), 0);
    }

    // Rows of every strip of a request.
    std::vector<int64_t> stripRows(const RegionRect& region, int8_t level, int32_t stripHeight)
    {
        std::vector<int64_t> rows;
        stage.setStripHeight(stripHeight);
        EXPECT_EQ(stage.setRequest(region, level), 0);
        EXPECT_EQ(stage.begin(), 0);
        while (stage.hasMoreStrips()) {
            RegionRect rect;
            const uint8_t* data = nullptr;
            int64_t bytes = 0;
            EXPECT_EQ(stage.readStrip(rect, data, bytes), 0);
            // The byte count is the strip's area x bands x bytes per sample, so strips are packed
            // with no padding between rows or samples.
            EXPECT_EQ(bytes, rect.width() * rect.height() * stage.bandCount() * stage.bytesPerSample());
            rows.push_back(rect.height());
        }
        // Filled with values a read must overwrite: past the last strip it sets 0 bytes and an
        // empty rect.
        RegionRect rect{1, 2, 3, 4};
        const uint8_t* data = nullptr;
        int64_t bytes = -1;
        EXPECT_EQ(stage.readStrip(rect, data, bytes), 0);   // past the last strip: nothing
        EXPECT_EQ(bytes, 0);
        EXPECT_EQ(rect, RegionRect{});
        EXPECT_EQ(stage.end(), 0);
        return rows;
    }

    std::unique_ptr<QVDynamicMemStream> stream;
    StreamImageContainer container;
    OG3FileImageInfo description;
    OG3FileDecoder decoder;
    OG3FileImageStage stage;
};

// A container like the writer's, with the image-info fields that the writer never sets.
std::vector<uint8_t> unusualImage(uint8_t parameterD, uint32_t wrap)
{
    // A 12 x 10 image of one level is rebuilt from its own block data, with parameterD and
    // parameterC replaced.
    OG3WriteOptions options;
    options.levels = 1;
    options.blockSize = 8;
    const WrittenImage w = writeTestImage(12, 10, 1, options);
    ImageInfoBody info = imageInfoBodyOf(w.record);
    info.parameterD = parameterD;
    info.parameterC = wrap;
    ContainerBuilder builder;
    builder.imageInfo(0, info);
    builder.blockData(0, blockDataBodyOf(w, 0), 1);
    return builder.bytes();
}

} // namespace

TEST(OG3ImageStage, StripsFollowTheStripHeightAndReportProgress)
{
    OG3WriteOptions options;
    options.levels = 2;
    options.blockSize = 16;
    RecordingProgress progress;
    StageChain tall(writeTestImage(40, 300, 1, options).bytes, &progress);
    // 300 rows in strips of 128 give 128, 128 and 44. Progress starts at 0, then reports each
    // strip's last row over the height, 127/300, 255/300 and 299/300, then 1.
    EXPECT_EQ(tall.stripRows(RegionRect{0, 0, 39, 299}, 0, 128), (std::vector<int64_t>{128, 128, 44}));
    EXPECT_EQ(progress.reports, (std::vector<float>{0.0f, 127.0f / 300, 255.0f / 300, 299.0f / 300, 1.0f}));

    StageChain wide(writeTestImage(100, 80, 3, options).bytes);
    // At level 2, the 100 x 80 image is 25 x 20, so this request covers it wholly: its 20 rows are
    // one strip of 16 and one of 4.
    EXPECT_EQ(wide.stripRows(RegionRect{0, 0, 24, 19}, 2, 16), (std::vector<int64_t>{16, 4}));
    // A request reaching past the image is clipped to it.
    EXPECT_EQ(wide.stripRows(RegionRect{-5, 30, 60, 90}, 0, 32), (std::vector<int64_t>{32, 18}));
    // Level -2 is accepted; the 2 x 2 request comes back as one strip of 2 rows.
    EXPECT_EQ(wide.stripRows(RegionRect{0, 0, 1, 1}, -2, 8), (std::vector<int64_t>{2}));
}

TEST(OG3ImageStage, RefusesRequestsOutsideTheImageOrItsLevels)
{
    OG3WriteOptions options;
    options.levels = 2;
    options.blockSize = 8;
    StageChain chain(writeTestImage(101, 51, 1, options).bytes);
    RegionRect out;
    // At level 1, rows 0..50 and columns 0..100 map to 0..25 and 0..50. Row 51 lies past the
    // 51-row image, so it is refused with 2009.
    EXPECT_EQ(chain.stage.mapRegionToLevel(RegionRect{0, 0, 100, 50}, 1, out), 0);
    EXPECT_EQ(out, (RegionRect{0, 0, 50, 25}));
    EXPECT_EQ(chain.stage.mapRegionToLevel(RegionRect{0, 0, 100, 51}, 1, out), 2009);
    // Column 200 lies outside the 101-pixel width, and level 3 is past the image's two levels;
    // both give 2009, while level 2 is accepted.
    EXPECT_EQ(chain.stage.setRequest(RegionRect{200, 0, 210, 10}, 0), 2009);
    EXPECT_EQ(chain.stage.setRequest(RegionRect{0, 0, 0, 0}, 3), 2009);
    EXPECT_EQ(chain.stage.setRequest(RegionRect{0, 0, 0, 0}, 2), 0);
    RegionRect region;
    int8_t level = 0;
    chain.stage.getRequest(region, level);
    EXPECT_EQ(region, (RegionRect{0, 0, 0, 0}));
    EXPECT_EQ(level, 2);
    const uint8_t* data = nullptr;
    int64_t bytes = 0;
    // Reading before begin gives 2009.
    EXPECT_EQ(chain.stage.readStrip(out, data, bytes), 2009);   // not begun
}

// Images the level decoder cannot serve (another transform kind, a horizontal wrap) open but
// refuse to begin, so no strip is ever read from them.
TEST(OG3ImageStage, ImagesWithoutLevelDecoderRefuseToBegin)
{
    const struct {
        uint8_t parameterD;
        uint32_t wrap;
        int32_t setRequest, begin;
    } cases[] = {{0, 0, 0, 0}, {3, 0, 0, 2014}, {0, 1, 0, 2014}, {0, 2, 2010, 2010}};
    for (const auto& c : cases) {
        StageChain chain(unusualImage(c.parameterD, c.wrap));
        EXPECT_EQ(chain.stage.setRequest(RegionRect{0, 0, 11, 9}, 0), c.setRequest);
        EXPECT_EQ(chain.stage.begin(), c.begin) << int(c.parameterD) << " " << c.wrap;
        EXPECT_EQ(chain.stage.end(), 0);
    }
}
