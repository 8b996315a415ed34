#pragma once
// The block table of one OG3 image, built once from its block index, and the reading of one
// code block at a time through it.
#include "format/og3/BlockKey.h"
#include "format/og3/OG3BlockReader.h"
#include "format/og3/OG3ImageInfoRecord.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class BlockEntry;
class OG3BlockDataObject;
class OG3BlockTable;

// How much of the block index is kept in memory.
enum MemoryModel : int {
    MEMORY_MODEL_OLD = 1,
    MEMORY_MODEL_FULL = 2,
    MEMORY_MODEL_PARTIAL = 3,
    MEMORY_MODEL_AUTO = 4,
};

// The environment variable that chooses the memory model.
constexpr const char* kMemoryModelVariable = "QV_OG3_MEMORY_MODEL";

// The setting of QV_OG3_MEMORY_MODEL: "partial" (its first six characters), then values
// beginning "full" or "old"; anything else, or no value, is automatic.
MemoryModel readMemoryModelSetting();
// The model for one image: automatic becomes partial for images whose estimated table is large;
// partial stands only for mapped-order, indexed-layout bodies of version (0, 1), else full.
MemoryModel resolveMemoryModel(MemoryModel model, const OG3BlockDataObject& object, const OG3ImageInfoRecord& record);

class BlockCacheBase {
public:
    explicit BlockCacheBase(const OG3ImageInfoRecord& record) : record_(record) {}
    virtual ~BlockCacheBase() = default;

    const OG3ImageInfoRecord& record() const { return record_; }

protected:
    OG3ImageInfoRecord record_;
};

class OG3BlockCache : public BlockCacheBase, public BlockIndexSink {
public:
    OG3BlockCache(const OG3ImageInfoRecord& record, MemoryModel model);
    ~OG3BlockCache() override;

    // Makes the model's table and walks the index into it. 0, 2015 for a model without a
    // table, or the walk's status.
    int buildTable(OG3BlockReader& reader);
    // Called by the index walk for every stored packet.
    int addEntry(const BlockKey& key, const BlockPositions& positions) override;

    // Releases every entry of the array (band x bit-plane count + plane), then reads the packets
    // of key's code block from the entry key's packet is read from; found clear when there is
    // none. 0 or a reading status.
    int readBlock(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockEntry* entries);
    // As readBlock, but from the block's first stored packet whatever key's band and plane, so
    // that one read serves every key of the block; found clear when the block has no packets.
    int readWholeBlock(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockEntry* entries);

    MemoryModel model() const { return model_; }
    const OG3BlockTable* table() const { return table_.get(); }
    uint32_t entryCount() const { return uint32_t(record_.bandCount) * record_.bitPlaneCount; }

private:
    int read(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockEntry* entries, bool wholeBlock);

    MemoryModel model_;
    std::unique_ptr<OG3BlockTable> table_;
    BlockKey lastKey_ = BlockKey::end();
};

} // namespace Quorvel
