#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvel {

// Size and code-block layout of one subband.
struct OG3SubbandEntry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t blockRows = 0;
    uint16_t blockColumns = 0;
};

// The description of one OG3 image as its kind-1 object stores it, with the values derived from
// it (subband table, block counts). Subband 0 is the coarsest low band; level k (1 = coarsest)
// owns subbands 4k-3 (refinement, low-pass both ways), 4k-2 (horizontally high-pass),
// 4k-1 (vertically high-pass) and 4k (high-pass both ways).
class OG3ImageInfoRecord {
public:
    // The subband count (4 x levels + 1) is kept in one byte below the end marker 255.
    static constexpr int kMaxLevelCount = 63;
    // Bands x bit planes: the entries one code block is read into.
    static constexpr uint32_t kMaxEntriesPerBlock = 1u << 16;

    OG3ImageInfoRecord() = default;
    OG3ImageInfoRecord(const OG3ImageInfoRecord&) = default;
    OG3ImageInfoRecord& operator=(const OG3ImageInfoRecord&) = default;

    // Recomputes the derived values (significant bits, subband table, block total) and, unless
    // the image is cropped, the crop rectangle; call after setting the stored fields.
    void derive();

    // 0 when the stored fields describe an image whose tables can be built and walked: sizes
    // (within 31 bits), block size, bands, planes and a known data type above zero, at most kMaxLevelCount levels,
    // block rows and columns within 16 bits, at most kMaxEntriesPerBlock keys per code block, and
    // a crop inside the image; otherwise 2005.
    int validate() const;

    // Scalar fields compare; the derived values follow from them.
    bool operator==(const OG3ImageInfoRecord& other) const;

    int significantBits() const;
    int bytesPerSample() const;
    int getRangeBits() const;
    uint32_t getBlockNumber(int subband, uint32_t row, uint32_t column) const;
    void getBlockPosition(int subband, uint32_t blockNumber, uint32_t& row, uint32_t& column) const;
    void getBlockSize(int subband, uint32_t blockNumber, uint32_t& width, uint32_t& height) const;
    const OG3SubbandEntry& subband(int s) const { return subbands_[static_cast<size_t>(s)]; }
    uint32_t blocksInSubband(int s) const
    {
        return uint32_t(subbands_[size_t(s)].blockRows) * subbands_[size_t(s)].blockColumns;
    }

    uint32_t imageIndex = 0;
    uint8_t reserved = 0;
    uint8_t levelCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t blockSize = 0;
    uint16_t bandCount = 0;
    uint8_t bitPlaneCount = 0;
    uint8_t significantBitCount = 0;   // derived
    int32_t dataType = 0;
    int32_t sampleMin = 0;
    int32_t sampleMax = 0;
    int32_t colourCode = 0;
    int32_t parameterA = 0;
    int32_t parameterB = 1;   // colour transform code
    int32_t parameterD = 0;   // transform kind
    int32_t parameterE = 0;
    uint32_t parameterC = 0;  // horizontal wrap
    int32_t gridOffsetX = 0;
    int32_t gridOffsetY = 0;
    uint8_t subbandCount = 0;      // derived: 4 x levels + 1
    uint32_t totalBlockCount = 0;  // derived
    int32_t cropX0 = 0, cropY0 = 0, cropX1 = -1, cropY1 = -1;
    uint8_t cropLevel = 0;
    bool cropped = false;
    bool bit2Flag = false;         // block packets carry slope keys
    // Bytes of the auxiliary field of block packets in Quiblet documents (1, 2 or 4); the
    // packets of containers have none.
    uint8_t auxFieldWidth = 0;
    int32_t blockOrderKind = 0;
    int32_t blockLayout = 4;

private:
    std::vector<OG3SubbandEntry> subbands_;
};

} // namespace Quorvel
