/*
 * Builds the subband layout and rebuilds images from it in whole-image passes. makeSubbandLayout
 * sizes and zeroes the planes. synthesiseLevelReference interleaves one level's four inputs, then
 * applies inverse53 down each column and along each row. synthesiseReference walks the levels
 * coarsest first, adding each refinement band before synthesising.
 */
#include "format/wavelet/WaveletReference.h"

#include "format/wavelet/Lifting53.h"

namespace Quorvel {

std::vector<SubbandPlane> makeSubbandLayout(uint32_t width, uint32_t height, int levels)
{
    std::vector<SubbandPlane> out(size_t(4 * levels + 1));
    auto make = [&out](int s, uint32_t w, uint32_t h) {
        out[size_t(s)].width = w;
        out[size_t(s)].height = h;
        out[size_t(s)].samples.assign(size_t(w) * h, 0);
    };
    uint32_t w = width, h = height;
    for (int k = levels; k >= 1; --k) {
        // Low bands take the rounded-up half and high bands the rounded-down half: width 5 gives 3
        // low and 2 high columns, and the low size becomes the next coarser level's output.
        const uint32_t wl = (w + 1) / 2, wh = w / 2, hl = (h + 1) / 2, hh = h / 2;
        make(4 * k - 3, wl, hl);
        make(4 * k - 2, wh, hl);
        make(4 * k - 1, wl, hh);
        make(4 * k, wh, hh);
        w = wl;
        h = hl;
    }
    make(0, w, h);
    return out;
}

std::vector<int32_t> synthesiseLevelReference(const SubbandPlane& low, const SubbandPlane& highX,
                                              const SubbandPlane& highY, const SubbandPlane& highXY,
                                              uint32_t outWidth, uint32_t outHeight)
{
    std::vector<int32_t> x(size_t(outWidth) * outHeight);
    for (uint32_t r = 0; r < outHeight; ++r) {
        for (uint32_t c = 0; c < outWidth; ++c) {
            // Even rows and columns come from the low input, so output (3,4) reads highY at (1,2).
            const SubbandPlane& band = (r % 2 == 0) ? ((c % 2 == 0) ? low : highX) : ((c % 2 == 0) ? highY : highXY);
            x[size_t(r) * outWidth + c] = band.at(r / 2, c / 2);
        }
    }
    for (uint32_t c = 0; c < outWidth; ++c)
        inverse53(x.data() + c, int(outHeight), ptrdiff_t(outWidth));
    for (uint32_t r = 0; r < outHeight; ++r)
        inverse53(x.data() + size_t(r) * outWidth, int(outWidth), 1);
    return x;
}

std::vector<int32_t> synthesiseReference(const std::vector<SubbandPlane>& subbands, uint32_t width,
                                         uint32_t height, int levels, int synthesised)
{
    SubbandPlane current = subbands[0];
    if (synthesised == 0)
        return current.samples;
    for (int k = 1; k <= synthesised; ++k) {
        const SubbandPlane& refinement = subbands[size_t(4 * k - 3)];
        // The level-k refinement band has the size of level k-1's output, so the element-wise add
        // lines up.
        for (size_t i = 0; i < current.samples.size(); ++i)
            current.samples[i] = wrapAdd(current.samples[i], refinement.samples[i]);
        // Size of level k's output: the full size halved once per level above it.
        uint32_t w = width, h = height;
        // Width 5 with 2 levels gives (5+1)/2 = 3 columns for level 1 and 5 for level 2.
        for (int j = levels; j > k; --j) {
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
        SubbandPlane next;
        next.width = w;
        next.height = h;
        next.samples = synthesiseLevelReference(current, subbands[size_t(4 * k - 2)], subbands[size_t(4 * k - 1)],
                                                subbands[size_t(4 * k)], w, h);
        current = std::move(next);
    }
    // Stopping early still adds the next level's refinement band, sized like the current result;
    // with none synthesised this step is never reached.
    if (synthesised < levels) {
        const SubbandPlane& refinement = subbands[size_t(4 * synthesised + 1)];
        for (size_t i = 0; i < current.samples.size(); ++i)
            current.samples[i] = wrapAdd(current.samples[i], refinement.samples[i]);
    }
    return current.samples;
}

} // namespace Quorvel
