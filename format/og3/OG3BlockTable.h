#pragma once
// Where the code blocks of an image start in its block index: one record per code block (the
// old and full memory models) or one entry per block row with a forward search of the index
// (the partial model, for very large images).
#include "format/og3/BlockKey.h"
#include "format/og3/OG3BlockReader.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Quorvel {

class OG3ImageInfoRecord;

// Where a code block's first stored packet lies, and its key's band and plane.
struct OG3OSP {
    int64_t indexOffset = 0;
    int64_t packetOffset = 0;
    uint16_t band = 0;
    uint8_t bitPlane = 0;
};

class OG3BlockTable {
public:
    virtual ~OG3BlockTable() = default;
    // Notes where a code block's first packet lies (later reports for the block are ignored).
    // 0, or 2012 when a record cannot be made.
    virtual int add(const BlockKey& key, const BlockPositions& positions) = 0;
    // The first stored packet of key's code block, whatever key's band and plane: found, its key
    // and positions. 0 or a search status.
    virtual int locate(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockKey& firstKey,
                       BlockPositions& positions) = 0;
    // As locate, but found only when that packet's (band, plane) is not after key's: the entry
    // from which key's packet is read.
    int find(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockKey& firstKey, BlockPositions& positions);
};

// Records come from zero-filled chunks rather than one allocation each.
class OSPPool {
public:
    OSPPool(uint32_t firstChunk, uint32_t largestChunk) : next_(firstChunk), largest_(largestChunk) {}
    OG3OSP* make();
    uint64_t made() const { return made_; }

private:
    std::vector<std::unique_ptr<OG3OSP[]>> chunks_;
    uint32_t next_;
    uint32_t largest_;
    uint32_t used_ = 0;
    uint32_t capacity_ = 0;
    uint64_t made_ = 0;
};

// One record per code block that has packets; per subband the records sorted by block number,
// so that memory follows the blocks the index really lists, not the size the record claims.
class RecordBlockTable : public OG3BlockTable {
public:
    int add(const BlockKey& key, const BlockPositions& positions) override;
    int locate(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockKey& firstKey,
               BlockPositions& positions) override;
    uint64_t recordCount() const { return pool_.made(); }

protected:
    RecordBlockTable(const OG3ImageInfoRecord& record, uint32_t firstChunk, uint32_t largestChunk);

private:
    using Slot = std::pair<int32_t, OG3OSP*>;
    std::vector<std::vector<Slot>> subbands_;
    OSPPool pool_;
};

// Records in chunks of 512.
class OldBlockTable : public RecordBlockTable {
public:
    explicit OldBlockTable(const OG3ImageInfoRecord& record);
};

// Records in pools that grow to 262,144 records, for speed over memory.
class FullBlockTable : public RecordBlockTable {
public:
    explicit FullBlockTable(const OG3ImageInfoRecord& record);
};

// One entry per block row: the row's first stored block and the columns that have packets.
class PartialBlockTable : public OG3BlockTable {
public:
    explicit PartialBlockTable(const OG3ImageInfoRecord& record);

    int add(const BlockKey& key, const BlockPositions& positions) override;
    int locate(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockKey& firstKey,
               BlockPositions& positions) override;

private:
    struct RowEntry {
        uint32_t row = 0;
        int64_t indexOffset = 0;
        int64_t packetOffset = 0;
        uint16_t column = 0;
        uint16_t band = 0;
        uint8_t bitPlane = 0;
        // The columns with packets as runs of consecutive columns (first, last): as small as a
        // bit set for full rows, and never larger than the index for sparse ones.
        std::vector<std::pair<uint16_t, uint16_t>> columns;

        void setColumn(uint16_t column);
        bool hasColumn(uint16_t column) const;
    };
    const RowEntry* rowEntry(int subband, uint32_t row) const;

    const OG3ImageInfoRecord& record_;
    std::vector<std::vector<RowEntry>> subbands_;
};

} // namespace Quorvel
