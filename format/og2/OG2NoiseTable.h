#pragma once
// The fixed 128 x 128 dither pattern that the coder adds to the first band before quantising
// and the decoder takes off again.
#include <cstdint>

namespace Quorvel {

constexpr int OG2_NOISE_SIDE = 128;

// Row-major, 128 rows of 128 values in [-0.25, +0.25), each with six decimals.
const float* og2NoiseTable();

} // namespace Quorvel
