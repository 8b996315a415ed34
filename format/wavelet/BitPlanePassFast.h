#pragma once
#include <cstddef>
#include <cstdint>

namespace Quorvel {

class MQDecoder;

// The MQ-coded plane on the decoding path: the same decisions, flags and coefficients as
// decodeMQPass of BitPlanePass.h (the reference form, which the tests hold it to), with the
// decoder's registers and contexts in locals and runs of coefficients without a significant
// neighbour taken in one step while their decisions are certain MPS 0s.
void decodeMQPassFast(MQDecoder& decoder, uint32_t* flags, ptrdiff_t flagStride, uint32_t* coefficients,
                      ptrdiff_t coefficientStride, int width, int height, uint32_t mask,
                      const uint8_t* significanceTable);

} // namespace Quorvel
