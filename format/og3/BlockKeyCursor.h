#pragma once
#include "format/og3/BlockKey.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class BlockOrder;
class OG3ImageInfoRecord;

// Walks the keys of an image in coding order: bit plane fastest, then band, then the code
// blocks in the order of a BlockOrder.
class BlockKeyCursor {
public:
    BlockKeyCursor();
    ~BlockKeyCursor();

    // False for an unknown order kind or an order that cannot serve the image.
    bool init(const OG3ImageInfoRecord& record, int orderKind);
    void reset();
    void advance(uint64_t n);
    const BlockKey& key() const { return key_; }

private:
    void follow();

    std::unique_ptr<BlockOrder> order_;
    uint16_t bandCount_ = 0;
    uint8_t bitPlaneCount_ = 0;
    BlockKey key_ = BlockKey::end();
};

} // namespace Quorvel
