#pragma once
#include "format/wavelet/WaveletReference.h"

#include <cstddef>
#include <cstdint>

namespace Quorvel {

// Test-only forward 5/3 of one band, the exact inverse of the decoder's synthesis: per level,
// rows (horizontal analysis) then columns, whole-sample symmetric extension. The subbands come
// in the layout of makeSubbandLayout; refinement bands are zero.
std::vector<SubbandPlane> analyse53(const int32_t* samples, uint32_t width, uint32_t height, ptrdiff_t rowStride,
                                    int levels);

} // namespace Quorvel
