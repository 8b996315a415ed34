#pragma once
#include <cstdint>

#include "image/LevelGeometry.h"
#include "image/ProgressMonitor.h"
#include "image/TypedValueArray.h"

namespace Quorvel {

// A producer of decoded pixels: given a rectangle at a resolution level, it delivers the
// rectangle's pixels as a sequence of horizontal strips. One request at a time, on the
// caller's thread.
class ImageStage {
public:
    ImageStage(int32_t stripHeight, ProgressHook* progressHook, InterruptHook* interruptHook);
    virtual ~ImageStage() = default;

    virtual int32_t initialize() { return 0; }
    // Maps a full-resolution region to the level; 0, or 2009 when it lies outside the image.
    virtual int32_t mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out) = 0;
    // The region in pixels of the level, and the level to produce.
    virtual int32_t setRequest(const RegionRect& region, int8_t level) = 0;
    virtual void getRequest(RegionRect& region, int8_t& level) = 0;
    // Prepares the strips (ceiling of rows / strip height) and reports progress 0.
    virtual int32_t begin() = 0;
    virtual bool hasMoreStrips() = 0;
    // The next strip: its rectangle and bytes-per-sample x bands x width x rows bytes owned by
    // the stage, valid until the next call.
    virtual int32_t readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount) = 0;
    // Releases the per-request state and reports progress 1.
    virtual int32_t end() = 0;
    virtual int32_t width() = 0;
    virtual int32_t height() = 0;
    virtual uint8_t levelCount() = 0;
    virtual uint16_t bandCount() = 0;
    virtual uint8_t bytesPerSample() = 0;
    virtual bool hasGeoreference() = 0;
    virtual double xResolution() = 0;
    virtual double yResolution() = 0;
    virtual double xOrigin() = 0;
    virtual double yOrigin() = 0;
    virtual double xEnd() = 0;
    virtual double yEnd() = 0;
    virtual double worldWidth() = 0;
    virtual double worldHeight() = 0;
    virtual bool hasTransparentValue() = 0;
    virtual TypedValueArray transparentValue() = 0;
    virtual bool hasNoDataValue() = 0;
    virtual TypedValueArray noDataValue() = 0;

    // 0 is refused (false); any other height becomes the current one.
    bool setStripHeight(int32_t rows);
    int32_t stripHeight() const { return stripHeight_; }
    int32_t defaultStripHeight() const { return defaultStripHeight_; }
    const StageHooks& hooks() const { return hooks_; }

protected:
    StageHooks hooks_;
    int32_t defaultStripHeight_;
    int32_t stripHeight_;
};

} // namespace Quorvel
