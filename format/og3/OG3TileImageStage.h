#pragma once
// The stage between a mosaic tile and its source: requests pass through, except at levels
// coarser than the source's coarsest, where the source is read at its coarsest level and every
// 2^n-th pixel of every 2^n-th row is kept.
#include "format/og3/RequestStrips.h"
#include "format/og3/StripRowBuffer.h"
#include "image/ImageStage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

// The region, given at a level beyond `levels`, at level `levels` of a width x height image,
// clipped to it; 2009 when it does not lie in the image at its level.
int32_t regionAtCoarsestLevel(const RegionRect& region, int level, int levels, int32_t width, int32_t height,
                              RegionRect& out);

class OG3TileImageStage : public ImageStage {
public:
    // The source is not owned.
    OG3TileImageStage(ImageStage* source, uint8_t sourceLevels);

    // Takes the source's current strip height.
    int32_t initialize() override;
    int32_t mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out) override;
    int32_t setRequest(const RegionRect& region, int8_t level) override;
    void getRequest(RegionRect& region, int8_t& level) override;
    int32_t begin() override;
    bool hasMoreStrips() override { return strips_.hasMore(); }
    // Also 2009 when the source hands out a strip other than the one it was asked for.
    int32_t readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount) override;
    int32_t end() override;
    int32_t width() override { return source_->width(); }
    int32_t height() override { return source_->height(); }
    uint8_t levelCount() override { return source_->levelCount(); }
    uint16_t bandCount() override { return source_->bandCount(); }
    uint8_t bytesPerSample() override { return source_->bytesPerSample(); }
    bool hasGeoreference() override { return source_->hasGeoreference(); }
    double xResolution() override { return source_->xResolution(); }
    double yResolution() override { return source_->yResolution(); }
    double xOrigin() override { return source_->xOrigin(); }
    double yOrigin() override { return source_->yOrigin(); }
    double xEnd() override { return source_->xEnd(); }
    double yEnd() override { return source_->yEnd(); }
    double worldWidth() override { return source_->worldWidth(); }
    double worldHeight() override { return source_->worldHeight(); }
    bool hasTransparentValue() override { return source_->hasTransparentValue(); }
    TypedValueArray transparentValue() override { return source_->transparentValue(); }
    bool hasNoDataValue() override { return source_->hasNoDataValue(); }
    TypedValueArray noDataValue() override { return source_->noDataValue(); }

    // The source's strip height (false for 0).
    bool setSourceStripHeight(int32_t rows) { return source_->setStripHeight(rows); }
    // Halvings made here beyond the source's levels for the current request.
    int extraHalvings() const { return extra_; }
    // Bytes set aside by the latest request for rows kept between strips (none at the levels
    // the source has).
    int64_t rowBytesHeld() const { return rowBytesHeld_; }

private:
    int32_t readReduced(RegionRect& rect, const uint8_t*& data, int64_t& byteCount);

    ImageStage* source_;
    uint8_t sourceLevels_;
    RegionRect sourceRequest_;
    int8_t sourceLevel_ = 0;
    RegionRect request_;
    int8_t level_ = 0;
    int extra_ = 0;
    RequestStrips strips_;
    // Output rows reduced from the source's, kept between strips.
    std::unique_ptr<StripRowBuffer> rows_;
    int64_t rowBytesHeld_ = 0;
    // One output row being made; zeros beyond the source row's reach.
    std::vector<uint8_t> reducedRow_;
    int64_t sourceRowsSeen_ = 0;
};

} // namespace Quorvel
