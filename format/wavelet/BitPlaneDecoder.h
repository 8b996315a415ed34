#pragma once
#include "format/wavelet/CodeBlockGeometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvel {

class BlockSource;
class CodeBlockTable;

// What the block decoder and any block encoder share: the code block, its coded window, the
// plane range of each band and the neighbour-flag array (block size plus a border of two words
// on every side, so that neighbour updates need no bounds tests). Bands are coded one after the
// other, so one flag array serves them all in turn.
class BitPlaneCoder {
public:
    BitPlaneCoder(const CodeBlockGeometry& geometry, uint16_t bandCount);
    virtual ~BitPlaneCoder() = default;

    uint8_t subband() const { return subband_; }
    uint32_t blockWidth() const { return blockWidth_; }
    uint32_t blockHeight() const { return blockHeight_; }
    uint16_t bandCount() const { return bandCount_; }
    const CodeBlockWindow& window() const { return window_; }
    uint8_t startPlane(int band) const { return startPlane_[size_t(band)]; }
    uint8_t lastPlane(int band) const { return lastPlane_[size_t(band)]; }
    // Flags of block coefficient (row, column) of the band coded last.
    uint32_t flagsAt(int row, int column) const { return flags_.empty() ? 0u : flags_[flagIndex(row, column)]; }

protected:
    size_t flagIndex(int row, int column) const { return size_t(row + 2) * flagStride_ + size_t(column + 2); }

    uint8_t subband_;
    int32_t blockNumber_;
    uint32_t blockWidth_;
    uint32_t blockHeight_;
    uint16_t bandCount_;
    CodeBlockWindow window_;
    std::vector<uint8_t> startPlane_;
    std::vector<uint8_t> lastPlane_;
    size_t flagStride_;
    std::vector<uint32_t> flags_;
    const uint8_t* significanceTable_;
};

// Turns the coded segments of one code block into 32-bit wavelet coefficients, every band of it:
// one pass per bit plane in raster order, MQ-coded or raw, then the conversion to two's
// complement with the reconstruction offset of the planes that were not coded.
class BitPlaneDecoder : public BitPlaneCoder {
public:
    explicit BitPlaneDecoder(const CodeBlockGeometry& geometry);
    // The form with a band count of its own and the identity band map.
    BitPlaneDecoder(const CodeBlockGeometry& geometry, uint16_t bandCount);

    // Probes and fetches every present segment of the block into the table (one list per band).
    // 0, or the block source's status.
    int loadSegments(BlockSource& source, CodeBlockTable& table);

    // Zeroes the window's coefficients in every band buffer, decodes and converts. Buffers point
    // at the block's top-left coefficient; steps and strides count coefficients.
    void decode(const CodeBlockTable& table, int32_t* const* bandBuffers, ptrdiff_t columnStep,
                ptrdiff_t rowStride);
    // Column step 1, row stride the block width.
    void decode(const CodeBlockTable& table, int32_t* const* bandBuffers);

private:
    void decodeAll(const CodeBlockTable& table, int32_t* const* bandBuffers, ptrdiff_t rowStride);
    void decodePlanes(const CodeBlockTable& table, int band, int firstPlane, uint32_t* coefficients,
                      ptrdiff_t rowStride);
    void convert(int band, uint32_t* coefficients, ptrdiff_t rowStride);

    std::vector<uint16_t> bandMap_;
    uint8_t planeLimit_;
};

} // namespace Quorvel
