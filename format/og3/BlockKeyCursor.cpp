/*
 * Steps through block keys in coding order. The cursor keeps band and bit plane itself and takes
 * block number and subband from a BlockOrder each time that order moves. init has to succeed
 * first; until then, or after it fails, reset and advance do nothing.
 */
#include "format/og3/BlockKeyCursor.h"

#include "format/og3/OG3ImageInfoRecord.h"
#include "format/wavelet/BlockOrder.h"

namespace Quorvel {

BlockKeyCursor::BlockKeyCursor() = default;
BlockKeyCursor::~BlockKeyCursor() = default;

bool BlockKeyCursor::init(const OG3ImageInfoRecord& record, int orderKind)
{
    order_ = createBlockOrder(orderKind);
    key_ = BlockKey::end();
    if (order_ == nullptr)
        return false;
    if (!order_->start(record)) {
        order_.reset();
        return false;
    }
    bandCount_ = record.bandCount;
    bitPlaneCount_ = record.bitPlaneCount;
    reset();
    return true;
}

void BlockKeyCursor::reset()
{
    if (order_ == nullptr)
        return;
    order_->reset();
    key_ = order_->key();   // band and plane 0, or the end marker
}

void BlockKeyCursor::follow()
{
    const BlockKey& k = order_->key();
    key_.blockNumber = k.blockNumber;
    key_.subband = k.subband;
    // Once the order runs out, the whole key becomes the end marker, which stops further advances.
    if (!k.isNotEnd())
        key_ = BlockKey::end();
}

void BlockKeyCursor::advance(uint64_t n)
{
    if (order_ == nullptr || !key_.isNotEnd())
        return;
    // An image without bands or planes has no keys.
    if (bandCount_ == 0 || bitPlaneCount_ == 0) {
        key_ = BlockKey::end();
        return;
    }
    // The carry works like a mixed-radix counter. With 3 planes and 2 bands, plane 2 band 1 plus 2
    // gives plane 4, that is plane 1 and band 2, that is band 0 and one block onward.
    const uint64_t plane = key_.bitPlane + n;
    const uint64_t bands = key_.band + plane / bitPlaneCount_;
    key_.bitPlane = static_cast<uint8_t>(plane % bitPlaneCount_);
    key_.band = static_cast<uint16_t>(bands % bandCount_);
    const uint64_t blocks = bands / bandCount_;
    if (blocks) {
        order_->advance(blocks);
        follow();
    }
}

} // namespace Quorvel
