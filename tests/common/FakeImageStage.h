#pragma once
// An image stage over a synthetic image whose samples are a known function of position, band
// and level: lets region decoders, scene buffers and Quiblet code be tested without a codec.
#include <cstdint>
#include <vector>

#include "image/ImageStage.h"

namespace QuorvelTest {

class FakeImageStage : public Quorvel::ImageStage {
public:
    FakeImageStage(int32_t width, int32_t height, uint16_t bands, uint8_t bytesPerSample, uint8_t levels,
                   int32_t stripHeight = 16, Quorvel::ProgressHook* progress = nullptr,
                   Quorvel::InterruptHook* interrupt = nullptr);

    // The sample of band `band` at (x, y) of level `level`, cut to the sample width.
    static uint32_t sampleAt(int32_t x, int32_t y, int32_t band, int32_t level);

    // Script.
    int32_t failBeginWith = 0;     // begin returns this status when non-zero
    int32_t failStripWith = 0;     // readStrip returns this status when non-zero
    bool georeferenced = false;
    double resolutionX = 1.0, resolutionY = 1.0, originX = 0.0, originY = 0.0;
    Quorvel::TypedValueArray transparent;
    Quorvel::TypedValueArray noData;

    int32_t mapRegionToLevel(const Quorvel::RegionRect& region, int8_t level, Quorvel::RegionRect& out) override;
    int32_t setRequest(const Quorvel::RegionRect& region, int8_t level) override;
    void getRequest(Quorvel::RegionRect& region, int8_t& level) override;
    int32_t begin() override;
    bool hasMoreStrips() override;
    int32_t readStrip(Quorvel::RegionRect& rect, const uint8_t*& data, int64_t& byteCount) override;
    int32_t end() override;
    int32_t width() override { return width_; }
    int32_t height() override { return height_; }
    uint8_t levelCount() override { return levels_; }
    uint16_t bandCount() override { return bands_; }
    uint8_t bytesPerSample() override { return bytesPerSample_; }
    bool hasGeoreference() override { return georeferenced; }
    double xResolution() override { return resolutionX; }
    double yResolution() override { return resolutionY; }
    double xOrigin() override { return originX; }
    double yOrigin() override { return originY; }
    double xEnd() override;
    double yEnd() override;
    double worldWidth() override { return width_ * resolutionX; }
    double worldHeight() override { return height_ * resolutionY; }
    bool hasTransparentValue() override { return transparent.count() > 0; }
    Quorvel::TypedValueArray transparentValue() override { return transparent; }
    bool hasNoDataValue() override { return noData.count() > 0; }
    Quorvel::TypedValueArray noDataValue() override { return noData; }

    int beginCount() const { return beginCount_; }
    int endCount() const { return endCount_; }

private:
    int32_t width_;
    int32_t height_;
    uint16_t bands_;
    uint8_t bytesPerSample_;
    uint8_t levels_;
    Quorvel::RegionRect request_;
    int8_t level_ = 0;
    int32_t nextRow_ = 0;
    int64_t stripsLeft_ = 0;
    std::vector<uint8_t> strip_;
    int beginCount_ = 0;
    int endCount_ = 0;
};

} // namespace QuorvelTest
