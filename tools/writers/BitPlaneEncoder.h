#pragma once
#include "format/wavelet/CodeBlockGeometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvel {

// One coded bit plane of one band of a code block: the bytes of one block entry.
struct EncodedPlane {
    int plane = 0;
    bool raw = false;
    std::vector<uint8_t> bytes;
};

// The coded planes of one band, in increasing plane order (none for an all-zero band).
struct EncodedBand {
    std::vector<EncodedPlane> planes;
};

struct BitPlaneEncodeOptions {
    // Planes after this one are not coded (31 keeps every bit; less is lossy and the decoder
    // puts the values in the middle of the dropped range).
    int lastPlane = 31;
    // Bit p set: plane p is stored raw instead of MQ-coded.
    uint32_t rawPlanes = 0;
    // Per band (missing entries: automatic): the first plane to code. Automatic is the plane of
    // the band's largest magnitude; an earlier one codes leading all-zero planes.
    std::vector<int> startPlanes;
};

// Test-only block encoder, the mirror of BitPlaneDecoder: codes the window of one code block,
// every band, one raster pass per plane with the same contexts and flag updates. Coefficients
// are two's complement, magnitudes below 2^31; bandCoefficients[b] points at the block's
// top-left coefficient, rowStride counts coefficients.
std::vector<EncodedBand> encodeCodeBlock(const CodeBlockWindow& window, int subband,
                                         const int32_t* const* bandCoefficients, size_t bandCount,
                                         ptrdiff_t rowStride, const BitPlaneEncodeOptions& options = {});

} // namespace Quorvel
