#pragma once
// Walks every code block of an image in a block order, fetches each bit-plane segment from a
// block source and hands the segments to the allocator's recorder (plain allocation) or, as
// candidates, to the limited allocator that decides what to keep.
#include <cstdint>

namespace Quorvel {

class BlockSource;
class EncodingSettings;
class RateAllocator;

class BlockMover {
public:
    BlockMover(int orderKind, const EncodingSettings& settings, RateAllocator& allocator, BlockSource& source)
        : orderKind_(orderKind), settings_(settings), allocator_(allocator), source_(source)
    {
    }
    virtual ~BlockMover() = default;
    BlockMover(const BlockMover&) = delete;
    BlockMover& operator=(const BlockMover&) = delete;

    // 0, 2009 when the order kind has no order for the image, or the first status of a fetch,
    // the recorder, the allocator or its hooks.
    virtual int run() = 0;

protected:
    int orderKind_;
    const EncodingSettings& settings_;
    RateAllocator& allocator_;
    BlockSource& source_;
};

class PlainBlockMover : public BlockMover {
public:
    using BlockMover::BlockMover;
    int run() override;
};

class LimitedBlockMover : public BlockMover {
public:
    using BlockMover::BlockMover;
    int run() override;
};

} // namespace Quorvel
