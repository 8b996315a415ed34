/*
 * Test-side colour steps, two of which call the decoder's ColourStep functions so that both sides
 * agree on the arithmetic.
 */
#include "tools/writers/ForwardColour.h"

#include "format/wavelet/ColourStep.h"

#include <algorithm>

namespace Quorvel {

void forwardColourTransform(int recordCode, int32_t* const* bandRows, ptrdiff_t step, size_t count)
{
    // Passes its arguments straight to applyColourTransform.
    applyColourTransform(recordCode, bandRows, step, count);
}

void subtractLevelShift(int32_t shift, bool skipBands1And2, int32_t* const* bandRows, int bandCount, ptrdiff_t step,
                        size_t count)
{
    // Adds the negated shift, so adding the shift back restores the samples.
    addLevelShift(-shift, skipBands1And2, bandRows, bandCount, step, count);
}

void separateBlack(int32_t* const* bandRows, size_t count)
{
    // All four inputs are read before any band is written. For example, c=10, m=20, y=30, k=5 is
    // stored as 15, 25, 35, 10.
    for (size_t i = 0; i < count; ++i) {
        const int32_t c = bandRows[0][i], m = bandRows[1][i], y = bandRows[2][i], k = bandRows[3][i];
        bandRows[0][i] = c + k;
        bandRows[1][i] = m + k;
        bandRows[2][i] = y + k;
        bandRows[3][i] = std::min({c, m, y});
    }
}

} // namespace Quorvel
