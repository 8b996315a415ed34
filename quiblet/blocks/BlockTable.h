#pragma once
// The block source through which the OG3 decoding stage of a document image reads code-block
// segments from the client's block store, one code block at a time, and the handle through
// which the document image reaches the store's region operations.
#include "format/og3/BlockSource.h"
#include "quiblet/blocks/BlockStore.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class CodeBlockData;

class BlockTable : public BlockSource {
public:
    // The store is not owned; the code-block cache is.
    BlockTable(BlockStore& store, std::unique_ptr<CodeBlockData> cache);
    ~BlockTable() override;

    // Whether the key's segment has data or a length. 0 or 2009 for a key outside the image.
    int probe(bool& present, const BlockKey& key) override;
    // True once after each change of the store.
    bool hasNewData() override;
    // An owned copy of the key's segment, or an empty entry; 0 or 2009 for a key outside the image.
    int readBlock(const BlockKey& key, BlockEntry& entry) override;
    int readBlockHeader(const BlockKey& key, BlockEntry& entry) override;

    BlockStore& store() const { return store_; }
    int measureRegion(const RegionRect& region, int level, RegionMeasure& measure)
    {
        return store_.measureRegion(region, level, measure);
    }
    int pinRegion(const RegionRect& region, int level) { return store_.pinRegion(region, level); }
    int unpinRegion(const RegionRect& region, int level) { return store_.unpinRegion(region, level); }
    int exportMissingRuns(const RegionRect& region, int level, RunListWriter& writer)
    {
        return store_.exportMissingRuns(region, level, writer);
    }
    int importRuns(RunListReader& reader, QVStream& packets) { return store_.importRuns(reader, packets); }
    int importFromSource(BlockSource& source) { return store_.importFromSource(source); }

private:
    // Brings the key's code block into the cache when the store has it; held tells whether the
    // key's segment has data or a length.
    int load(const BlockKey& key, bool& held);
    // The key's entry, with or without its bytes.
    int read(const BlockKey& key, BlockEntry& entry, bool withBytes);

    BlockStore& store_;
    std::unique_ptr<CodeBlockData> cache_;
    std::unique_ptr<BlockEntry[]> entries_;
    uint32_t entryCount_;
    uint16_t bands_;
    uint8_t planes_;
    uint32_t changeMark_;
    uint32_t fillMark_;
    // The last code block the store did not have, and the store's generation then: its other
    // bands and planes are not looked up again until something arrives.
    BlockKey absent_ = BlockKey::end();
    uint32_t absentMark_ = 0;
};

} // namespace Quorvel
