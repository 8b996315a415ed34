#pragma once
// Images coded by the test-only writer into memory, and the samples a decoder must give back
// for them at any resolution level.
#include "format/og3/OG3ImageInfoRecord.h"
#include "tests/common/MemoryBlockSource.h"
#include "tools/writers/BitPlaneEncoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

// One plane per band, row-major, width x height.
using BandPlanes = std::vector<std::vector<int32_t>>;

// Deterministic samples in [sampleMin, sampleMax] of the record: gradients, edges and noise.
BandPlanes makeTestPixels(const OG3ImageInfoRecord& record, uint32_t seed);

// Every code block of the image coded into a block source.
std::unique_ptr<MemoryBlockSource> encodeTestImage(const OG3ImageInfoRecord& record, const BandPlanes& pixels,
                                                   const BitPlaneEncodeOptions& options = {});

// What decoding the image at a level gives per band: the low band after `level` analysis steps,
// or for a negative level the synthesis with that many more levels of zero detail; clamped to
// the record's range, black separation undone for CMYK. Width and height of the level come back.
BandPlanes expectedAtLevel(const OG3ImageInfoRecord& record, const BandPlanes& pixels, int level, uint32_t& width,
                           uint32_t& height);

} // namespace Quorvel
