/*
 * Produces the subbands of one band by a forward 5/3 transform. The samples are first copied into
 * a dense buffer. Each level then lifts every row and then every column in place and splits the
 * result by row and column parity. The even-even samples become the next level's input, and the
 * remaining samples go to that level's three detail subbands.
 */
#include "tools/writers/WaveletAnalysis.h"

#include "format/wavelet/Lifting53.h"

namespace Quorvel {

std::vector<SubbandPlane> analyse53(const int32_t* samples, uint32_t width, uint32_t height, ptrdiff_t rowStride,
                                    int levels)
{
    std::vector<SubbandPlane> out = makeSubbandLayout(width, height, levels);
    uint32_t w = width, h = height;
    std::vector<int32_t> current(size_t(w) * h);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c)
            current[size_t(r) * w + c] = samples[ptrdiff_t(r) * rowStride + ptrdiff_t(c)];
    // Levels count down, so level k fills out[4k-2] to out[4k].
    for (int k = levels; k >= 1; --k) {
        for (uint32_t r = 0; r < h; ++r)
            forward53(current.data() + size_t(r) * w, int(w), 1);
        for (uint32_t c = 0; c < w; ++c)
            forward53(current.data() + c, int(h), ptrdiff_t(w));
        // Rounding up keeps every even position: a width of 5 has low samples at 0, 2 and 4,
        // giving wl = 3.
        const uint32_t wl = (w + 1) / 2, hl = (h + 1) / 2;
        std::vector<int32_t> low(size_t(wl) * hl);
        for (uint32_t r = 0; r < h; ++r) {
            for (uint32_t c = 0; c < w; ++c) {
                const int32_t v = current[size_t(r) * w + c];
                // After lifting, even positions hold low-pass values and odd positions hold
                // high-pass values, so parity alone picks the subband.
                if (r % 2 == 0 && c % 2 == 0)
                    low[size_t(r / 2) * wl + c / 2] = v;
                else if (r % 2 == 0)
                    out[size_t(4 * k - 2)].at(r / 2, c / 2) = v;
                else if (c % 2 == 0)
                    out[size_t(4 * k - 1)].at(r / 2, c / 2) = v;
                else
                    out[size_t(4 * k)].at(r / 2, c / 2) = v;
            }
        }
        current.swap(low);
        w = wl;
        h = hl;
    }
    // After the last level, current holds the coarsest low plane.
    out[0].samples = current;
    return out;
}

} // namespace Quorvel
