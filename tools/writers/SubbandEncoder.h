#pragma once
// Test-only path from pixels to coded pieces, for writers of whole OG3 images: the forward
// colour steps and 5/3 analysis of every band, then the block coding of every code block.
#include "format/og3/BlockKey.h"
#include "format/wavelet/WaveletReference.h"
#include "tools/writers/BitPlaneEncoder.h"

#include <cstdint>
#include <vector>

namespace Quorvel {

class OG3ImageInfoRecord;

// The subbands of every band (index band, then subband) of an image given as one plane of
// width x height samples per band: black separated for CMYK images stored with code 16
// (colourCode 11), analysed with the record's levels, the record's colour transform run on
// bands 0-2 of every subband and its level shift taken out of subband 0.
std::vector<std::vector<SubbandPlane>> forwardTransformImage(const OG3ImageInfoRecord& record,
                                                             std::vector<std::vector<int32_t>> bandPixels);

// One coded piece: the key and the bytes of one bit plane of one band of one code block.
struct CodedPiece {
    BlockKey key;
    EncodedPlane plane;
};

// Codes every code block of every subband as the record lays them out (block size, crop
// window), all bands; pieces come block by block, bands and planes in increasing order.
std::vector<CodedPiece> encodeSubbands(const OG3ImageInfoRecord& record,
                                       const std::vector<std::vector<SubbandPlane>>& bands,
                                       const BitPlaneEncodeOptions& options = {});

} // namespace Quorvel
