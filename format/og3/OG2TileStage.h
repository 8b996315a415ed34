#pragma once
// Mosaic tiles that are older-generation images: the strip stage produces a tile's strips by
// running the image's region decoder into a scene buffer of its own, in 8- or 16-bit
// interleaved grey, RGB or CMYK samples. The file form reads a whole file embedded in the
// container (kind-7 objects), through a window of the container's stream.
#include "format/og3/RequestStrips.h"
#include "format/og3/TileStageFactory.h"
#include "image/ImageStage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class ImageReader;
class OG2ImageReader;
class QVStream;
class RegionDecoder;

class OG2StripStage : public ImageStage {
public:
    // Whether strips can be laid out for images of that many bands: grey, RGB and CMYK only.
    static bool hasStripLayout(int32_t bandCount);

    int32_t initialize() override { return 0; }
    // The region taken as a region of the level asked for.
    int32_t mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out) override;
    int32_t setRequest(const RegionRect& region, int8_t level) override;
    void getRequest(RegionRect& region, int8_t& level) override;
    int32_t begin() override;
    bool hasMoreStrips() override { return strips_.hasMore(); }
    // Each strip is a region decode of its own: 6002 for a negative width, 6001 for a negative
    // height, 2010 before an image is attached or for one without a strip layout, and what the
    // region decoder throws.
    int32_t readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount) override;
    int32_t end() override { return 0; }
    int32_t width() override { return width_; }
    int32_t height() override { return height_; }
    uint8_t levelCount() override { return levelCount_; }
    uint16_t bandCount() override { return bandCount_; }
    uint8_t bytesPerSample() override { return bytesPerSample_; }
    bool hasGeoreference() override { return true; }
    double xResolution() override { return xResolution_; }
    double yResolution() override { return yResolution_; }
    double xOrigin() override { return xOrigin_; }
    double yOrigin() override { return yOrigin_; }
    double xEnd() override { return xEnd_; }
    double yEnd() override { return yEnd_; }
    double worldWidth() override { return worldWidth_; }
    double worldHeight() override { return worldHeight_; }
    bool hasTransparentValue() override { return false; }
    TypedValueArray transparentValue() override { return values_; }
    bool hasNoDataValue() override { return false; }
    TypedValueArray noDataValue() override { return values_; }

protected:
    explicit OG2StripStage(int32_t stripHeight);
    // Takes the image's size, bands, levels, samples and georeference from the reader; strips
    // are decoded by the region decoder. Neither is owned; both must outlive the strips read.
    void attach(ImageReader& reader, RegionDecoder& decoder);

private:
    RegionDecoder* decoder_ = nullptr;
    RegionRect request_;
    int8_t level_ = 0;
    RequestStrips strips_;
    TypedValueArray values_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint16_t bandCount_ = 0;
    uint8_t levelCount_ = 0;
    uint8_t bytesPerSample_ = 1;
    int32_t bitsPerSample_ = 8;
    double xResolution_ = 1, yResolution_ = 1, xOrigin_ = 0, yOrigin_ = 0;
    double xEnd_ = 0, yEnd_ = 0, worldWidth_ = 0, worldHeight_ = 0;
    std::vector<uint8_t> strip_;
};

class OG2TileStage : public OG2StripStage {
public:
    // Reads the file in the stream, which the stage takes. Throws what opening the file throws.
    OG2TileStage(std::unique_ptr<QVStream> stream, int32_t stripHeight);
    ~OG2TileStage() override;
    OG2TileStage(const OG2TileStage&) = delete;
    OG2TileStage& operator=(const OG2TileStage&) = delete;

private:
    std::unique_ptr<QVStream> stream_;
    std::unique_ptr<OG2ImageReader> reader_;
    std::unique_ptr<RegionDecoder> decoder_;
};

// Makes the stages of embedded older-generation tiles (image-list type 3).
class OG2TileStageFactory : public TileStageFactory {
public:
    static constexpr int32_t TILE_KIND = 3;

    OG2TileStageFactory(bool enabled, int32_t stripHeight) : enabled_(enabled), stripHeight_(stripHeight) {}

    int32_t tileKind() const override { return TILE_KIND; }
    // Null when disabled, when the image has no embedded file that a window can be opened
    // over, or when its strips cannot be laid out; what opening the file throws passes through.
    ImageStage* create(ImageContainer* container, int32_t imageIndex) override;

private:
    bool enabled_;
    int32_t stripHeight_;
};

} // namespace Quorvel
