#pragma once
#include "format/og3/BlockKey.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class BlockOrderMap;
class OG3ImageInfoRecord;

// Kinds of code-block order.
enum BlockOrderKind : int {
    kBlockOrderMapped = 1,
    kBlockOrderDescending = 2,
    kBlockOrderAscending = 5,
};

// A walk over the code blocks of an image. The current key's band and bit plane stay 0; past the
// last block it is the end marker.
class BlockOrder {
public:
    virtual ~BlockOrder() = default;
    // False when the order cannot serve the image.
    virtual bool start(const OG3ImageInfoRecord& record);
    // Back to the first block.
    virtual void reset() = 0;
    // n blocks on.
    virtual void advance(uint64_t n) = 0;
    // Whether the blocks of a subband follow one another in row-major order, so that a walk can
    // pass over a run of them with one advance.
    virtual bool rowMajorInSubband() const { return false; }
    // How far a walk may advance past the current block given the blocks of its subband, from
    // it on in row-major order, that it need not visit one by one: at least 1.
    uint64_t passable(uint64_t rowMajorRun) const
    {
        return rowMajorInSubband() && rowMajorRun > 1 ? rowMajorRun : 1;
    }

    const BlockKey& key() const { return key_; }

protected:
    BlockKey key_ = BlockKey::end();
    const OG3ImageInfoRecord* record_ = nullptr;
};

// Subband 0 to the last, blocks in row-major order within each.
class AscendingBlockOrder : public BlockOrder {
public:
    void reset() override;
    void advance(uint64_t n) override;
    bool rowMajorInSubband() const override { return true; }
};

// The last subband to subband 0, blocks in row-major order within each.
class DescendingBlockOrder : public BlockOrder {
public:
    void reset() override;
    void advance(uint64_t n) override;
    bool rowMajorInSubband() const override { return true; }
};

// The order of the line-based analysis (BlockOrderMap).
class MappedBlockOrder : public BlockOrder {
public:
    MappedBlockOrder();
    ~MappedBlockOrder() override;
    bool start(const OG3ImageInfoRecord& record) override;
    void reset() override;
    void advance(uint64_t n) override;

private:
    void place();

    std::unique_ptr<BlockOrderMap> map_;
    uint64_t position_ = 0;
};

// A new order of kind 1, 2 or 5; null for any other kind.
std::unique_ptr<BlockOrder> createBlockOrder(int kind);

} // namespace Quorvel
