#pragma once
// Test-only forward colour steps: what an encoder does so that the decoder's colour step and
// black separation give the pixels back.
#include <cstddef>
#include <cstdint>

namespace Quorvel {

// The transform stored under a record's transform code (the decoder runs its inverse), on
// `count` samples of bands 0-2; nothing for codes without a transform.
void forwardColourTransform(int recordCode, int32_t* const* bandRows, ptrdiff_t step, size_t count);

// Takes the level shift out of subband 0's samples (bands 1 and 2 left alone when asked).
void subtractLevelShift(int32_t shift, bool skipBands1And2, int32_t* const* bandRows, int bandCount, ptrdiff_t step,
                        size_t count);

// Stores CMYK samples so that black separation from the minimum gives them back:
// (c + k, m + k, y + k, min(c, m, y)), in place on four band rows.
void separateBlack(int32_t* const* bandRows, size_t count);

} // namespace Quorvel
