#pragma once
// The limits and weighting of one document image's data requests: a byte budget, a distortion
// target, the weights the allocator compares segments by, and the region and resolution level
// of interest.
#include "image/LevelGeometry.h"

#include <cstdint>

namespace Quorvel {

class InterruptHook;
class OG3ImageInfoRecord;
class ProgressHook;

// Minus infinity: no distortion target.
extern const float kNoDistortionTarget;

class EncodingSettings {
public:
    // The record is not owned and must outlive the settings; either hook may be null.
    EncodingSettings(ProgressHook* progressHook, InterruptHook* interruptHook, const OG3ImageInfoRecord& record);
    virtual ~EncodingSettings() = default;

    // 2009 when the rectangle does not lie inside the image at the current level.
    int setRegion(const RegionRect& rect);
    // 2009 above the record's level count, or when the current region does not lie inside the
    // image at that level.
    int setLevel(int level);

    // A limit exists: the allocation then selects by rate-distortion slope.
    bool hasLimit() const;

    uint64_t targetSize() const { return targetSize_; }
    void setTargetSize(uint64_t value) { targetSize_ = value; }
    float distortionTarget() const { return distortionTarget_; }
    void setDistortionTarget(float value) { distortionTarget_ = value; }
    float component0Weight() const { return component0Weight_; }
    void setComponent0Weight(float value) { component0Weight_ = value; }
    float component3Weight() const { return component3Weight_; }
    void setComponent3Weight(float value) { component3Weight_ = value; }
    float levelDecay() const { return levelDecay_; }
    void setLevelDecay(float value) { levelDecay_ = value; }
    float energyBlend() const { return energyBlend_; }
    void setEnergyBlend(float value) { energyBlend_ = value; }

    const RegionRect& region() const { return region_; }
    bool regionSet() const { return regionSet_; }
    int level() const { return level_; }
    const OG3ImageInfoRecord& record() const { return record_; }
    ProgressHook* progressHook() const { return progressHook_; }
    InterruptHook* interruptHook() const { return interruptHook_; }

private:
    ProgressHook* progressHook_;
    InterruptHook* interruptHook_;
    const OG3ImageInfoRecord& record_;
    uint64_t targetSize_ = 0;
    float distortionTarget_;
    float component0Weight_ = 2.0f;
    float component3Weight_ = -1.0f;
    float levelDecay_ = 2.0f;
    float energyBlend_ = 0.0f;
    RegionRect region_;
    bool regionSet_ = false;
    int level_ = 0;
};

} // namespace Quorvel
