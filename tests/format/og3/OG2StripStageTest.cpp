// Strips of older-generation tiles: each strip is a region decode of its own into grey, RGB or
// CMYK samples, every strip buffer as large as a full strip; images of bands without a strip
// layout are refused before anything is decoded.
#include "format/og3/OG2TileStage.h"

#include "image/PixelProperties.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "tests/common/FakeImageReader.h"
#include "tests/format/og3/OG3DecodeFixture.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

uint8_t sampleAt(int32_t x, int32_t y, int band)
{
    return uint8_t(x * 3 + y * 7 + band * 50);
}

// Pours the pattern of its region into the buffer, one piece per strip, in the buffer's own
// colour space.
class PatternDecoder : public RegionDecoder {
public:
    PatternDecoder() { setCapabilities(true, false, false); }
    int32_t decodeRegion(SceneBuffer& buffer) override
    {
        ++calls;
        const PixelProperties& format = buffer.properties();
        const int bands = format.samplesPerPixel();
        const PixelProperties source(INTERLEAVE_PIXEL, format.colorSpace(), SAMPLE_TYPE_U8);
        while (buffer.hasStrip()) {
            const ImageRect strip = buffer.currentStrip();
            std::vector<uint8_t> piece;
            for (int32_t y = strip.y0; y <= strip.y1; ++y)
                for (int32_t x = strip.x0; x <= strip.x1; ++x)
                    for (int b = 0; b < bands; ++b)
                        piece.push_back(sampleAt(region_.x0 + x, region_.y0 + y, b));
            buffer.insertStrip(piece.data(), ImageSize(int32_t(strip.width()), int32_t(strip.height())),
                               int32_t(strip.width()) * bands, source, ImagePoint(0, 0, 0));
            buffer.finishStrip();
        }
        return 0;
    }
    int calls = 0;
};

class StripStage : public OG2StripStage {
public:
    StripStage(ImageReader& reader, RegionDecoder& decoder) : OG2StripStage(32) { attach(reader, decoder); }
};

using OG2StripStageTest = ConverterScope;

TEST_F(OG2StripStageTest, StripsOfGreyRgbAndCmykTiles)
{
    for (int bands : {1, 3, 4}) {
        SCOPED_TRACE(bands);
        FakeImageReader reader(40, 90, bands, 2);
        PatternDecoder decoder;
        StripStage stage(reader, decoder);
        EXPECT_EQ(stage.bandCount(), bands);
        // 70 rows in strips of 32: rows 0-31, 32-63 and 64-69 of the request.
        ASSERT_EQ(stage.setRequest(RegionRect{2, 5, 12, 74}, 0), 0);
        ASSERT_EQ(stage.begin(), 0);
        const int32_t firstRows[] = {5, 37, 69}, lastRows[] = {36, 68, 74};
        for (int s = 0; s < 3; ++s) {
            ASSERT_TRUE(stage.hasMoreStrips());
            RegionRect rect;
            const uint8_t* data = nullptr;
            int64_t bytes = 0;
            ASSERT_EQ(stage.readStrip(rect, data, bytes), 0);
            EXPECT_EQ(rect, (RegionRect{2, firstRows[s], 12, lastRows[s]}));
            EXPECT_EQ(bytes, int64_t(bands) * 11 * 32);
            for (int32_t y = rect.y0; y <= rect.y1; ++y)
                for (int32_t x = rect.x0; x <= rect.x1; ++x)
                    for (int b = 0; b < bands; ++b)
                        ASSERT_EQ(data[((y - rect.y0) * 11 + (x - rect.x0)) * bands + b], sampleAt(x, y, b))
                            << x << "," << y << " band " << b;
        }
        EXPECT_FALSE(stage.hasMoreStrips());
        EXPECT_EQ(decoder.calls, 3);
    }
}

TEST_F(OG2StripStageTest, BandsWithoutAStripLayoutAreRefused)
{
    for (int bands : {2, 5}) {
        FakeImageReader reader(16, 16, bands, 1);
        PatternDecoder decoder;
        StripStage stage(reader, decoder);
        ASSERT_EQ(stage.setRequest(RegionRect{0, 0, 15, 15}, 0), 0);
        ASSERT_EQ(stage.begin(), 0);
        RegionRect rect;
        const uint8_t* data = nullptr;
        int64_t bytes = 0;
        EXPECT_EQ(stage.readStrip(rect, data, bytes), 2010) << bands;
        EXPECT_EQ(decoder.calls, 0);
        EXPECT_FALSE(OG2StripStage::hasStripLayout(bands));
    }
}

} // namespace
