#pragma once
// Weights that make the slope keys of segments of different bands, levels and code-block sizes
// comparable for rate allocation, and the size-based slope estimate given to images stored
// without slope keys.
#include "format/og3/BlockKey.h"

#include <memory>
#include <vector>

namespace Quorvel {

class BlockRegionFilter;
class OG3ImageInfoRecord;

// Estimated distortion decrease of one bit plane of one code block, from its size, subband and
// plane.
float blockSlopeEstimate(const BlockKey& key, const OG3ImageInfoRecord& record);

// The slope key of an estimate: the upper 16 bits of its single-precision bit pattern.
uint16_t slopeKeyOf(float value);

class SubbandWeights {
public:
    explicit SubbandWeights(const OG3ImageInfoRecord& record);
    virtual ~SubbandWeights();
    SubbandWeights(const SubbandWeights&) = delete;
    SubbandWeights& operator=(const SubbandWeights&) = delete;

    // A new region filter at the record's crop level (level 0 without a crop), no region.
    void reset();
    void init(float levelDecay, float component0Weight, float component3Weight, float energyBlend);
    void setLevel(int level);
    // Full-resolution coordinates, inclusive.
    void setRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // The key's subband is included at the level and, with a region, its code block meets it.
    bool intersects(const BlockKey& key) const;
    // Blocks from the key's on, in its subband's row-major order, that in a row do not intersect
    // (0 when the key's does).
    uint64_t missesFrom(const BlockKey& key) const;
    virtual float weight(float value, const BlockKey& key) const;

private:
    const OG3ImageInfoRecord& record_;
    float levelDecay_ = 0;
    float component0Weight_ = 0;
    float component3Weight_ = 0;
    float energyBlend_ = 0;
    bool noComponentWeights_ = false;
    const float* componentTable_ = nullptr;
    std::vector<float> levelWeights_;
    bool regionSet_ = false;
    std::unique_ptr<BlockRegionFilter> filter_;
};

} // namespace Quorvel
