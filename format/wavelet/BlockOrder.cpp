/*
 * Walks the code blocks of an image in one of three orders, each key naming a block number and a
 * subband. The ascending and descending orders step through the record's block count per subband,
 * carrying an advance over into the next subband in their direction. The mapped order keeps a
 * linear position and asks BlockOrderMap for the subband, row and column there, then asks the
 * record for the block number. start must come first: until then record_ is null and every key is
 * the end marker.
 */
#include "format/wavelet/BlockOrder.h"

#include "format/og3/OG3ImageInfoRecord.h"
#include "format/wavelet/BlockOrderMap.h"

namespace Quorvel {

namespace {

// Only the block number and subband are set; the two other fields are always 0.
BlockKey keyAt(int subband, uint32_t blockNumber)
{
    return BlockKey{int32_t(blockNumber), 0, uint8_t(subband), 0};
}

} // namespace

bool BlockOrder::start(const OG3ImageInfoRecord& record)
{
    record_ = &record;
    reset();
    return true;
}

void AscendingBlockOrder::reset()
{
    key_ = BlockKey::end();
    if (record_ == nullptr)
        return;
    for (int s = 0; s < record_->subbandCount; ++s) {
        if (record_->blocksInSubband(s) > 0) {
            key_ = keyAt(s, 0);
            return;
        }
    }
}

void AscendingBlockOrder::advance(uint64_t n)
{
    if (!key_.isNotEnd() || record_ == nullptr)
        return;
    int s = key_.subband;
    uint64_t block = uint64_t(key_.blockNumber) + n;
    // Carries the advance across subbands: with block counts 4 and 6, block 3 of subband 0
    // advanced by 2 gives 5, less 4, so block 1 of subband 1. A subband with no blocks subtracts
    // nothing and is stepped over.
    while (s < record_->subbandCount && block >= record_->blocksInSubband(s)) {
        block -= record_->blocksInSubband(s);
        ++s;
    }
    key_ = s < record_->subbandCount ? keyAt(s, uint32_t(block)) : BlockKey::end();
}

void DescendingBlockOrder::reset()
{
    key_ = BlockKey::end();
    if (record_ == nullptr)
        return;
    // Starts at block 0 of the last subband that has blocks; block numbers still ascend within
    // each subband.
    for (int s = record_->subbandCount - 1; s >= 0; --s) {
        if (record_->blocksInSubband(s) > 0) {
            key_ = keyAt(s, 0);
            return;
        }
    }
}

void DescendingBlockOrder::advance(uint64_t n)
{
    if (!key_.isNotEnd() || record_ == nullptr)
        return;
    int s = key_.subband;
    uint64_t block = uint64_t(key_.blockNumber) + n;
    while (s >= 0 && block >= record_->blocksInSubband(s)) {
        block -= record_->blocksInSubband(s);
        --s;
    }
    key_ = s >= 0 ? keyAt(s, uint32_t(block)) : BlockKey::end();
}

MappedBlockOrder::MappedBlockOrder() = default;
MappedBlockOrder::~MappedBlockOrder() = default;

bool MappedBlockOrder::start(const OG3ImageInfoRecord& record)
{
    record_ = &record;
    map_.reset();
    // Values 2 and 4 refuse the image, with record_ already set and the map cleared.
    if (record.parameterD == 2 || record.parameterD == 4)
        return false;
    // Other transform kinds have no block map: the walk is then empty.
    if (record.parameterD == 0 || record.parameterD == 3)
        map_ = std::make_unique<BlockOrderMap>(record.blockSize, record.levelCount, record.height, record.width);
    reset();
    return true;
}

void MappedBlockOrder::reset()
{
    position_ = 0;
    place();
}

void MappedBlockOrder::advance(uint64_t n)
{
    // Once at the end, further advances are ignored, so position_ stops growing.
    if (!key_.isNotEnd())
        return;
    position_ += n;
    place();
}

void MappedBlockOrder::place()
{
    key_ = BlockKey::end();
    // With no map, past the record's block count, or when the map finds no block at the position,
    // the key stays the end marker.
    if (map_ == nullptr || record_ == nullptr || position_ >= record_->totalBlockCount)
        return;
    int s = 0;
    uint32_t row = 0, column = 0;
    if (map_->inverse(position_, s, row, column))
        key_ = keyAt(s, record_->getBlockNumber(s, row, column));
}

std::unique_ptr<BlockOrder> createBlockOrder(int kind)
{
    switch (kind) {
    case kBlockOrderMapped: return std::make_unique<MappedBlockOrder>();
    case kBlockOrderDescending: return std::make_unique<DescendingBlockOrder>();
    case kBlockOrderAscending: return std::make_unique<AscendingBlockOrder>();
    default: return nullptr;
    }
}

} // namespace Quorvel
