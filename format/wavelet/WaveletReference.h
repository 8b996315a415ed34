#pragma once
// Whole-image forms of the 5/3 synthesis: plain and unhurried, the reference that the
// line-based WaveletSynthesis is tested against, and the layout shared with encoders.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvel {

// One subband of one band, row-major.
struct SubbandPlane {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<int32_t> samples;

    int32_t& at(uint32_t row, uint32_t column) { return samples[size_t(row) * width + column]; }
    int32_t at(uint32_t row, uint32_t column) const { return samples[size_t(row) * width + column]; }
};

// Empty subbands (zeroed) of an image of width x height with the given levels: index 0 the
// coarsest low band; level k (1 = coarsest) 4k-3 refinement, 4k-2 horizontally high-pass,
// 4k-1 vertically high-pass, 4k high-pass both ways.
std::vector<SubbandPlane> makeSubbandLayout(uint32_t width, uint32_t height, int levels);

// The image rebuilt from its subbands with `synthesised` of its `levels` levels (the rest
// skipped): subband 0 alone for none; otherwise each level's low-pass input is the coarser
// result plus the level's refinement band, and below full resolution the next level's
// refinement band is added to the result. Returns the samples row-major at that resolution.
std::vector<int32_t> synthesiseReference(const std::vector<SubbandPlane>& subbands, uint32_t width,
                                         uint32_t height, int levels, int synthesised);

// One level: the output (outWidth x outHeight, row-major) from the low-pass input and the three
// high-pass subbands; vertical steps first, then horizontal.
std::vector<int32_t> synthesiseLevelReference(const SubbandPlane& low, const SubbandPlane& highX,
                                              const SubbandPlane& highY, const SubbandPlane& highXY,
                                              uint32_t outWidth, uint32_t outHeight);

} // namespace Quorvel
