#pragma once
#include <cstdint>
#include <memory>

#include "image/ImageRect.h"
#include "image/ProgressMonitor.h"

namespace Quorvel {

class SceneBuffer;

// The end of a decoding pipeline: told a rectangle and a resolution level, it fills a scene
// buffer with the rectangle's pixels. Made by a reader, which must outlive it. The caller
// sets the level and region, then calls begin, decodeRegion and end.
class RegionDecoder {
public:
    RegionDecoder();
    virtual ~RegionDecoder();

    RegionDecoder(const RegionDecoder&) = delete;
    RegionDecoder& operator=(const RegionDecoder&) = delete;

    virtual void begin() {}
    // Fills the buffer, whose pass the caller has begun; failures are thrown as
    // QVUtilException.
    virtual int32_t decodeRegion(SceneBuffer& buffer) = 0;
    virtual void end() {}

    // Used as a signed byte.
    int32_t level() const { return level_; }
    void setLevel(int32_t level) { level_ = level; }
    // The requested rectangle in pixels of the level.
    const ImageRect& region() const { return region_; }
    void setRegion(const ImageRect& region) { region_ = region; }

    // Whether the caller may set the level, and a negative one (a magnification above 1).
    bool acceptsLevel() const { return acceptsLevel_; }
    bool acceptsNegativeLevel() const { return acceptsNegativeLevel_; }
    bool thirdCapability() const { return thirdCapability_; }

    ProgressMonitor* progressMonitor() const { return monitor_; }

protected:
    void setCapabilities(bool acceptsLevel, bool acceptsNegativeLevel, bool third);

    ProgressMonitor* monitor_;
    bool ownsMonitor_ = true;
    int32_t level_ = 0;
    ImageRect region_;
    bool acceptsLevel_ = false;
    bool acceptsNegativeLevel_ = false;
    bool thirdCapability_ = false;
};

} // namespace Quorvel
