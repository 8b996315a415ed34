#pragma once
#include <cstdint>

namespace Quorvel {

class OG3ImageInfoRecord;

// Address of one coded piece of an OG3 image: a code block of a subband, one band, one bit plane.
struct BlockKey {
    int32_t blockNumber = 0;   // row x blocks across + column, within the subband
    uint16_t band = 0;
    uint8_t subband = 0;
    uint8_t bitPlane = 0;

    static constexpr BlockKey end() { return BlockKey{-1, 0xFFFF, 0xFF, 0xFF}; }

    // False as soon as any one field holds its end-marker value.
    bool isNotEnd() const
    {
        return blockNumber != -1 && band != 0xFFFF && subband != 0xFF && bitPlane != 0xFF;
    }
    // Whether every field lies inside the image the record describes.
    bool isValid(const OG3ImageInfoRecord& record) const;

    bool operator==(const BlockKey&) const = default;
};
static_assert(sizeof(BlockKey) == 8);

} // namespace Quorvel
