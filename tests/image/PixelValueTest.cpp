/*
 * Tests of a pixel value: its sample storage, canonical copies from strided memory, colour
 * conversion through a registered converter factory, and window/level arithmetic. A fixture
 * registers a fake grey-to-RGB factory that writes to a shared log before each test, and clears
 * all factories afterward. convertTo therefore finds only that converter, and the log shows what
 * it was passed. Converting to a space with no factory throws and leaves a status message in an
 * installed context.
 */
#include "image/PixelValue.h"

#include <gtest/gtest.h>

#include <memory>

#include "image/ColorConverterRegistry.h"
#include "image/ImageStatus.h"
#include "support/QVUtilException.h"
#include "support/StatusMessage.h"
#include "tests/common/FakeColorConverter.h"

namespace Quorvel {
using namespace QuorvelTest;
namespace {

class PixelValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory shares log with the test, which reads the converter's recorded arguments
        // after convertTo.
        registerColorConverterFactory(new FakeColorConverterFactory(COLOR_SPACE_GRAY, COLOR_SPACE_RGB, log));
    }
    // Clearing after each test keeps registered factories from carrying over into the next one.
    void TearDown() override { clearColorConverterFactories(); }

    std::shared_ptr<FakeConverterLog> log = std::make_shared<FakeConverterLog>();
};

TEST_F(PixelValueTest, ConstructionAndCopiesAlwaysCarrySamplesOfTheFormat)
{
    PixelValue none;
    EXPECT_FALSE(none.hasSamples());
    EXPECT_EQ(none.windowWidth(), WINDOW_WIDTH_UNSET);
    EXPECT_EQ(none.windowCenter(), WINDOW_CENTER_UNSET);

    // Copying even a value without samples allocates samples for its format: the default RGB of
    // one byte each gives 3 bytes.
    PixelValue copy(none);
    ASSERT_TRUE(copy.hasSamples());
    EXPECT_EQ(copy.sampleBytes(), 3u);

    PixelProperties cmyk16(INTERLEAVE_PIXEL, COLOR_SPACE_CMYK, SAMPLE_TYPE_U16);
    PixelValueU16 pixel(cmyk16);
    // CMYK with 16-bit samples is 4 × 2 = 8 bytes, zero-filled at construction.
    EXPECT_EQ(pixel.sampleBytes(), 8u);
    EXPECT_EQ(pixel.typedSamples()[3], 0);
    const uint16_t values[] = {1, 2, 3, 65535};
    pixel.setSamples(values);
    PixelValueU16 assigned;
    // Assignment gives the copy its own samples: zeroing pixel with setSamples(nullptr) leaves
    // assigned at 65535.
    assigned = pixel;
    EXPECT_EQ(assigned.typedSamples()[3], 65535);
    pixel.setSamples(nullptr);
    EXPECT_EQ(pixel.typedSamples()[3], 0);
    EXPECT_EQ(assigned.typedSamples()[3], 65535);
}

TEST_F(PixelValueTest, CanonicalCopyReadsComponentsAtBandOffsets)
{
    PixelProperties bgrx;
    bgrx.setSamplesPerPixel(4);
    bgrx.setInterleave(INTERLEAVE_LINE);
    const int32_t offsets[] = {2, 1, 0};
    bgrx.setBandOffsets(offsets);
    const uint8_t memory[] = {30, 20, 10, 99};
    // Components are read at offsets 2, 1, 0, so memory 30, 20, 10 becomes 10, 20, 30. The padding
    // value 99 is dropped, and the result is pixel-interleaved with offset 0.
    PixelValueU8 pixel(memory, bgrx, 100.0f, 0.0f);
    EXPECT_EQ(pixel.properties().interleave(), INTERLEAVE_PIXEL);
    EXPECT_EQ(pixel.properties().samplesPerPixel(), 3);
    EXPECT_EQ(pixel.properties().bandOffset(0), 0);
    ASSERT_EQ(pixel.sampleCount(), 3u);
    EXPECT_EQ(pixel.typedSamples()[0], 10);
    EXPECT_EQ(pixel.typedSamples()[1], 20);
    EXPECT_EQ(pixel.typedSamples()[2], 30);
    EXPECT_EQ(pixel.windowWidth(), 100.0f);
}

TEST_F(PixelValueTest, ConvertToPassesOnlySetWindows)
{
    PixelProperties grey(INTERLEAVE_PIXEL, COLOR_SPACE_GRAY, SAMPLE_TYPE_U8);
    PixelValueU8 source(grey);
    source.typedSamples()[0] = 200;
    source.setWindowWidth(100.0f);  // width set, centre left unset

    PixelValueU8 target((PixelProperties()));
    target.setWindowCenter(12.0f);
    // Only the windows that were set reach the converter, and unset ones arrive as the UNSET
    // markers. The target keeps its own centre and RGB space.
    source.convertTo(target);

    EXPECT_EQ(log->converted, 1);
    EXPECT_EQ(log->sourceWindowWidth, 100.0f);
    EXPECT_EQ(log->sourceWindowCenter, WINDOW_CENTER_UNSET);
    EXPECT_EQ(log->destinationWindowWidth, WINDOW_WIDTH_UNSET);
    EXPECT_EQ(log->destinationWindowCenter, 12.0f);
    // The pitches match one grey sample and three RGB samples per pixel.
    EXPECT_EQ(log->sourcePitch, 1);
    EXPECT_EQ(log->destinationPitch, 3);
    // The fake repeats the grey value 200 into the RGB channels.
    EXPECT_EQ(target.typedSamples()[0], 200);
    EXPECT_EQ(target.typedSamples()[2], 200);
    EXPECT_EQ(target.properties().colorSpace(), COLOR_SPACE_RGB);
    EXPECT_EQ(target.windowCenter(), 12.0f);
}

TEST_F(PixelValueTest, ConvertToAllocatesTargetSamplesAndFailsWithoutConverter)
{
    PixelProperties grey(INTERLEAVE_PIXEL, COLOR_SPACE_GRAY, SAMPLE_TYPE_U8);
    PixelValue source(grey);
    PixelValue rgbTarget;
    // A target without samples has them allocated by the conversion.
    source.convertTo(rgbTarget);
    EXPECT_TRUE(rgbTarget.hasSamples());

    PixelValue cmykTarget((PixelProperties(INTERLEAVE_PIXEL, COLOR_SPACE_CMYK, SAMPLE_TYPE_U8)));
    StatusMessageContext context;
    // The installed context captures the status message, and the previous context is restored
    // after the throw.
    StatusMessageContext* previous = installStatusMessageContext(&context);
    try {
        source.convertTo(cmykTarget);
        ADD_FAILURE();
    } catch (const QVUtilException& e) {
        EXPECT_EQ(e.code(), QV_STS_PIXEL_CONVERSION);
    }
    installStatusMessageContext(previous);
    // The message names this pixel's colour space, then the target's.
    ASSERT_TRUE(context.current);
    EXPECT_EQ(context.current->code(), QV_STS_PIXEL_CONVERSION);
    ASSERT_EQ(context.current->recordCount(), 3);
    EXPECT_EQ(static_cast<const RecordInt32&>(context.current->record(1)).value(), COLOR_SPACE_GRAY);
    EXPECT_EQ(static_cast<const RecordInt32&>(context.current->record(2)).value(), COLOR_SPACE_CMYK);
}

TEST_F(PixelValueTest, WindowLevelAndRangeAreInverse)
{
    const struct {
        double window, level, minimum, maximum;
    } cases[] = {{256, 127.5, 0, 255}, {4096, 2048, 0.5, 4095.5}, {1, 0, 0, 0}};
    // The cases fit minimum = level − (window − 1)/2 and maximum = level + (window − 1)/2: window
    // 256 at level 127.5 gives 0 to 255, and window 1 at level 0 gives 0 and 0. Converting back
    // must return the inputs.
    for (const auto& c : cases) {
        double minimum = 0, maximum = 0, window = 0, level = 0;
        windowLevelToRange(c.window, c.level, minimum, maximum);
        EXPECT_DOUBLE_EQ(minimum, c.minimum);
        EXPECT_DOUBLE_EQ(maximum, c.maximum);
        rangeToWindowLevel(minimum, maximum, window, level);
        EXPECT_DOUBLE_EQ(window, c.window);
        EXPECT_DOUBLE_EQ(level, c.level);
    }
}

} // namespace
} // namespace Quorvel
