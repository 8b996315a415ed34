/*
 * Builds a complete image-info record for codec-core tests from the given size, levels, block
 * size, bands and bit planes, with a fixed sample range of 0 to 255 and a colour code picked by
 * band count.
 */
#pragma once
// Image-info records for tests of the codec core.
#include "format/og3/OG3ImageInfoRecord.h"

namespace Quorvel {

inline OG3ImageInfoRecord makeTestRecord(uint32_t width, uint32_t height, int levels, int blockSize,
                                         int bands = 1, int bitPlanes = 32)
{
    OG3ImageInfoRecord r;
    r.width = width;
    r.height = height;
    r.levelCount = static_cast<uint8_t>(levels);
    r.blockSize = static_cast<uint16_t>(blockSize);
    r.bandCount = static_cast<uint16_t>(bands);
    r.bitPlaneCount = static_cast<uint8_t>(bitPlanes);
    r.dataType = 5;
    r.sampleMin = 0;
    r.sampleMax = 255;
    r.colourCode = bands == 3 ? 10 : 1;
    // derive() runs last, after every input field is set, so the values it works out see them all.
    r.derive();
    return r;
}

} // namespace Quorvel
