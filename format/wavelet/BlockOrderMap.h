#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvel {

// The sequence in which a line-based analysis completes the code blocks of an image: full block
// rows of all subbands first, as row groups (one block row of each of a level's four subbands,
// subband 0 leading level 1's groups), finer levels first; then the partial last rows subband
// by subband. forward and inverse map between (subband, block row, block column) and position.
class BlockOrderMap {
public:
    BlockOrderMap(uint32_t blockSize, int levels, uint32_t height, uint32_t width);
    virtual ~BlockOrderMap() = default;

    virtual uint64_t forward(int subband, uint32_t blockRow, uint32_t blockColumn) const;
    // False when no block has that position.
    virtual bool inverse(uint64_t position, int& subband, uint32_t& blockRow, uint32_t& blockColumn) const;

    uint64_t blockCount() const { return blockCount_; }
    uint32_t blocksAcross(int subband) const { return across_[size_t(subband)]; }
    uint32_t blockRows(int subband) const;

protected:
    uint32_t blockSize_;
    int levels_;
    uint32_t height_;
    uint32_t width_;

private:
    std::vector<uint32_t> heights_;     // per subband
    std::vector<uint32_t> across_;      // per subband
    std::vector<uint32_t> fullRows_;    // per subband
    std::vector<uint64_t> groups_;      // per level, index 1..L
    std::vector<uint64_t> partialOffset_;   // per subband
    uint64_t fullTotal_ = 0;
    uint64_t blockCount_ = 0;
    // The last answer of inverse, for walks that go position by position.
    mutable uint64_t cachedPosition_ = UINT64_MAX;
    mutable int cachedSubband_ = 0;
    mutable uint32_t cachedRow_ = 0, cachedColumn_ = 0;
};

} // namespace Quorvel
