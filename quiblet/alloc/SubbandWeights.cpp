/*
 * Scales segment distortion decreases so that those of different bands, subband levels and block
 * sizes rank on one slope scale, and estimates a slope from block size where none is stored. The
 * constructor calls reset, which builds the region filter that setLevel, setRegion, intersects and
 * missesFrom share. init must run before weight: until then bands 0 and 3 are scaled by 0.
 */
#include "quiblet/alloc/SubbandWeights.h"

#include "format/og3/BlockRegionFilter.h"
#include "format/og3/OG3ImageInfoRecord.h"

#include <bit>

namespace Quorvel {

namespace {

// Luminance bands weigh fully, the two chroma bands less.
constexpr float kYccWeights[4] = {1.0f, 0.509117f, 0.509117f, 1.0f};

bool hasYccBands(int32_t colourCode)
{
    return colourCode == 8 || colourCode == 9 || colourCode == 13 || colourCode == 14 || colourCode == 16;
}

} // namespace

float blockSlopeEstimate(const BlockKey& key, const OG3ImageInfoRecord& record)
{
    uint32_t w = 0, h = 0;
    if (key.subband < record.subbandCount)
        record.getBlockSize(key.subband, uint32_t(key.blockNumber), w, h);
    float r = float(w) * float(h) * 0.041666668f;
    int s = key.subband;
    // Subbands past 4 lose a quarter per group of four and fold into 1 to 4: subband 7 gives one
    // quarter, then s = 3 another, 1/16 in all.
    if (s > 4) {
        const int e = (s - 1) / 4;
        for (int i = 0; i < e; ++i)
            r *= 0.25f;
        s -= 4 * e;
    }
    if (s == 4)
        r *= 0.0625f;
    else if (s == 2 || s == 3)
        r *= 0.25f;
    // A 64 by 64 block starts near 170.7; with bitPlaneCount 10, plane 7 is multiplied by 16.
    for (int p = key.bitPlane; p < int(record.bitPlaneCount) - 1; ++p)
        r *= 4.0f;
    return r;
}

uint16_t slopeKeyOf(float value)
{
    // Positive floats order like their bit patterns, so keys keep the order of non-negative
    // values, and close values share a key.
    return uint16_t(std::bit_cast<uint32_t>(value) >> 16);
}

SubbandWeights::SubbandWeights(const OG3ImageInfoRecord& record) : record_(record)
{
    reset();
}

SubbandWeights::~SubbandWeights() = default;

void SubbandWeights::reset()
{
    filter_ = std::make_unique<BlockRegionFilter>(record_, true);
    filter_->setLevel(record_.cropped ? record_.cropLevel : 0);
    regionSet_ = false;
}

void SubbandWeights::init(float levelDecay, float component0Weight, float component3Weight, float energyBlend)
{
    levelDecay_ = levelDecay;
    component0Weight_ = component0Weight;
    component3Weight_ = component3Weight;
    energyBlend_ = energyBlend;
    levelWeights_.assign(record_.subbandCount, 1.0f);
    for (int i = 0; i < int(record_.subbandCount); ++i) {
        float w = 1.0f;
        // (i - 1) / 4 truncates toward zero, so subbands 0 to 4 keep 1 and subbands 5 to 8 get 1 /
        // levelDecay.
        for (int n = (i - 1) / 4; n > 0; --n)
            w /= levelDecay_;
        levelWeights_[size_t(i)] = w;
    }
    noComponentWeights_ = record_.colourCode == 5;
    componentTable_ = hasYccBands(record_.colourCode) ? kYccWeights : nullptr;
}

void SubbandWeights::setLevel(int level)
{
    filter_->setLevel(level);
}

void SubbandWeights::setRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    regionSet_ = true;
    filter_->setRegion(x0, y0, x1, y1);
}

bool SubbandWeights::intersects(const BlockKey& key) const
{
    if (!filter_->isSubbandIncluded(key.subband))
        return false;
    return !regionSet_ || filter_->intersects(key);
}

uint64_t SubbandWeights::missesFrom(const BlockKey& key) const
{
    // Without a region every block intersects.
    return regionSet_ ? filter_->missesFrom(key) : 0;
}

float SubbandWeights::weight(float value, const BlockKey& key) const
{
    if (energyBlend_ != 0) {
        const float c = energyBlend_;
        // A smoothstep of the blend: 0.5 gives 0.5, and 1 uses the size estimate alone.
        const float s = c * c * (3 - 2 * c);
        value = s * blockSlopeEstimate(key, record_) + (1 - s) * value;
    }
    if (componentTable_ && key.band < 4) {
        const float t = componentTable_[key.band];
        value *= t * t;
    }
    if (!noComponentWeights_) {
        if (key.band == 0)
            value *= component0Weight_;
        else if (key.band == 3)
            value *= component3Weight_;
    }
    if (key.subband < levelWeights_.size())
        value *= levelWeights_[key.subband];
    return value;
}

} // namespace Quorvel
