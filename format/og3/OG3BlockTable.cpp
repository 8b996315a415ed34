/*
 * Block tables map a key to the index and packet positions of the first stored packet of its code
 * block. RecordBlockTable keeps, per subband, a vector of (block number, record) pairs sorted by
 * block number, with records allocated from a chunked pool; the old and full tables differ only in
 * chunk sizes. PartialBlockTable keeps, per subband and block row, only the positions of the row's
 * first added packet plus the ranges of columns that have packets, and finds other blocks by
 * searching the index forward from a memo held by the reader. find wraps every locate with the
 * same band and plane check.
 */
#include "format/og3/OG3BlockTable.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/OG3ImageInfoRecord.h"

#include <algorithm>
#include <new>

namespace Quorvel {

namespace {

// The old table allocates its pool in fixed chunks of this many records.
constexpr uint32_t kOldChunk = 512;
// The full table starts with this chunk size and doubles it up to the largest one.
constexpr uint32_t kFullFirstPool = 512;
constexpr uint32_t kFullLargestPool = 262144;

// Whether a's (band, plane) comes after b's.
bool bandPlaneAfter(const BlockKey& a, const BlockKey& b)
{
    // Band decides first, then plane: (band 1, plane 0) comes after (band 0, plane 5).
    return a.band != b.band ? a.band > b.band : a.bitPlane > b.bitPlane;
}

} // namespace

int OG3BlockTable::find(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockKey& firstKey,
                        BlockPositions& positions)
{
    const int status = locate(key, reader, found, firstKey, positions);
    // When the block's first stored packet lies after the key in band and plane order, the key is
    // reported as not found even though its block is in the table.
    if (status == 0 && found && bandPlaneAfter(firstKey, key))
        found = false;
    return status;
}

// ---- record tables ----------------------------------------------------------------------------

OG3OSP* OSPPool::make()
{
    // The first call allocates too, since used_ and capacity_ both start equal; for the full table
    // chunk sizes run 512, 1024, 2048 and so on, staying at 262144. Earlier chunks never move, so
    // records already handed out keep their addresses.
    if (used_ == capacity_) {
        std::unique_ptr<OG3OSP[]> chunk(new (std::nothrow) OG3OSP[next_]());
        if (!chunk)
            return nullptr;
        chunks_.push_back(std::move(chunk));
        capacity_ = next_;
        used_ = 0;
        next_ = std::min(next_ * 2, largest_);
    }
    ++made_;
    return &chunks_.back()[used_++];
}

RecordBlockTable::RecordBlockTable(const OG3ImageInfoRecord& record, uint32_t firstChunk, uint32_t largestChunk)
    : subbands_(record.subbandCount), pool_(firstChunk, largestChunk)
{
}

int RecordBlockTable::add(const BlockKey& key, const BlockPositions& positions)
{
    if (key.subband >= subbands_.size())
        return DB_STS_NOT_FOUND;
    std::vector<Slot>& slots = subbands_[key.subband];
    auto place = slots.end();
    // Appending is the usual case; a block number not above the last one takes a binary search.
    if (!slots.empty() && slots.back().first >= key.blockNumber) {
        // Every order lists a subband's blocks in increasing order; anything else is sorted in.
        place = std::lower_bound(slots.begin(), slots.end(), key.blockNumber,
                                 [](const Slot& s, int32_t block) { return s.first < block; });
        // A duplicate block number keeps the positions added first, which is the first stored
        // packet in index order.
        if (place != slots.end() && place->first == key.blockNumber)
            return 0;
    }
    // On allocation failure the slots are left unchanged.
    OG3OSP* osp = pool_.make();
    if (osp == nullptr)
        return DB_STS_NO_MEMORY;
    osp->indexOffset = positions.indexOffset;
    osp->packetOffset = positions.packetOffset;
    osp->band = key.band;
    osp->bitPlane = key.bitPlane;
    slots.insert(place, Slot{key.blockNumber, osp});
    return 0;
}

// The reader is not needed, since every added block's positions are stored.
int RecordBlockTable::locate(const BlockKey& key, OG3BlockReader&, bool& found, BlockKey& firstKey,
                             BlockPositions& positions)
{
    found = false;
    if (key.subband >= subbands_.size())
        return 0;
    const std::vector<Slot>& slots = subbands_[key.subband];
    const auto it = std::lower_bound(slots.begin(), slots.end(), key.blockNumber,
                                     [](const Slot& s, int32_t block) { return s.first < block; });
    if (it == slots.end() || it->first != key.blockNumber)
        return 0;
    const OG3OSP& osp = *it->second;
    found = true;
    // Band and plane come from the stored record, subband and block number from the key.
    firstKey = BlockKey{key.blockNumber, osp.band, key.subband, osp.bitPlane};
    positions = BlockPositions{osp.indexOffset, osp.packetOffset};
    return 0;
}

OldBlockTable::OldBlockTable(const OG3ImageInfoRecord& record) : RecordBlockTable(record, kOldChunk, kOldChunk) {}

FullBlockTable::FullBlockTable(const OG3ImageInfoRecord& record)
    : RecordBlockTable(record, kFullFirstPool, kFullLargestPool)
{
}

// ---- partial table ----------------------------------------------------------------------------

void PartialBlockTable::RowEntry::setColumn(uint16_t c)
{
    // Columns are kept as sorted, disjoint closed ranges. With {2,4}, column 5 extends it to {2,5}
    // and column 7 appends {7,7}.
    if (!columns.empty()) {
        auto& last = columns.back();
        if (c >= last.first && c <= last.second)
            return;
        if (last.second != UINT16_MAX && c == last.second + 1) {
            last.second = c;
            return;
        }
        // With {2,5}, column 0 is inserted as {0,0}; then column 1 lands before {2,5}, merges
        // forward into {1,5} and backward into {0,5}.
        if (c < last.first) {
            // Out of the usual increasing order: sort it in, merging with its neighbours.
            auto it = std::lower_bound(columns.begin(), columns.end(), c,
                                       [](const std::pair<uint16_t, uint16_t>& r, uint16_t v) { return r.second < v; });
            if (it != columns.end() && it->first <= c)
                return;
            it = columns.insert(it, {c, c});
            if (it + 1 != columns.end() && (it + 1)->first == c + 1) {
                it->second = (it + 1)->second;
                columns.erase(it + 1);
            }
            if (it != columns.begin() && (it - 1)->second + 1 == c) {
                (it - 1)->second = it->second;
                columns.erase(it);
            }
            return;
        }
    }
    columns.push_back({c, c});
}

bool PartialBlockTable::RowEntry::hasColumn(uint16_t c) const
{
    // The first range whose end is not below c is the only one that can contain it.
    const auto it = std::lower_bound(columns.begin(), columns.end(), c,
                                     [](const std::pair<uint16_t, uint16_t>& r, uint16_t v) { return r.second < v; });
    return it != columns.end() && it->first <= c;
}

PartialBlockTable::PartialBlockTable(const OG3ImageInfoRecord& record)
    : record_(record), subbands_(record.subbandCount)
{
}

const PartialBlockTable::RowEntry* PartialBlockTable::rowEntry(int subband, uint32_t row) const
{
    // The subband is not checked here; callers check it before calling.
    const std::vector<RowEntry>& rows = subbands_[size_t(subband)];
    const auto it = std::lower_bound(rows.begin(), rows.end(), row,
                                     [](const RowEntry& e, uint32_t r) { return e.row < r; });
    return it != rows.end() && it->row == row ? &*it : nullptr;
}

int PartialBlockTable::add(const BlockKey& key, const BlockPositions& positions)
{
    if (key.subband >= subbands_.size() || key.blockNumber < 0)
        return DB_STS_NOT_FOUND;
    uint32_t row = 0, column = 0;
    // The record turns the block number into its row and column within the subband.
    record_.getBlockPosition(key.subband, uint32_t(key.blockNumber), row, column);
    std::vector<RowEntry>& rows = subbands_[key.subband];
    auto it = rows.end();
    if (rows.empty() || rows.back().row < row) {
        it = rows.insert(rows.end(), RowEntry{});
    } else {
        it = std::lower_bound(rows.begin(), rows.end(), row, [](const RowEntry& e, uint32_t r) { return e.row < r; });
        if (it == rows.end() || it->row != row)
            it = rows.insert(it, RowEntry{});
    }
    RowEntry& entry = *it;
    // Only the first packet added for a row stores positions, band and plane; later ones only mark
    // their column.
    if (entry.columns.empty()) {
        entry.row = row;
        entry.indexOffset = positions.indexOffset;
        entry.packetOffset = positions.packetOffset;
        entry.column = static_cast<uint16_t>(column);
        entry.band = key.band;
        entry.bitPlane = key.bitPlane;
    }
    entry.setColumn(static_cast<uint16_t>(column));
    return 0;
}

int PartialBlockTable::locate(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockKey& firstKey,
                              BlockPositions& positions)
{
    found = false;
    if (key.subband >= subbands_.size() || key.blockNumber < 0)
        return 0;
    uint32_t row = 0, column = 0;
    record_.getBlockPosition(key.subband, uint32_t(key.blockNumber), row, column);
    const RowEntry* entry = rowEntry(key.subband, row);
    // A block whose column has no packets is absent: no search.
    if (entry == nullptr || !entry->hasColumn(static_cast<uint16_t>(column)))
        return 0;

    OG3SearchMemo& memo = reader.searchMemo();
    // The search only runs forward, so the memo is reused only for the same subband and row at a
    // column not below its own; otherwise it restarts from the row's first packet.
    if (!(memo.valid && memo.key.subband == key.subband && memo.row == row && memo.column <= column)) {
        memo.valid = true;
        // The memo key is the block number of the row's first recorded column, rebuilt from that
        // row and column.
        memo.key = BlockKey{int32_t(record_.getBlockNumber(key.subband, row, entry->column)), entry->band,
                            key.subband, entry->bitPlane};
        memo.positions = BlockPositions{entry->indexOffset, entry->packetOffset};
        memo.row = row;
        memo.column = entry->column;
    }
    if (memo.key.blockNumber == key.blockNumber) {
        found = true;
        firstKey = memo.key;
        positions = memo.positions;
        return 0;
    }
    BlockKey foundKey;
    BlockPositions foundPositions;
    // The index is searched forward from the memo's packet to targetBlock.
    if (const int status = reader.searchIndex(memo.key, memo.positions, key.blockNumber, foundKey, foundPositions))
        return status;
    // Zero positions mean no stored packet was found; the memo stays as it was.
    if (foundPositions.isZero())
        return 0;
    // The next block of the row is searched for from here.
    memo.key = foundKey;
    memo.positions = foundPositions;
    // Later requests at larger columns of this row start from this block.
    memo.column = column;
    found = true;
    firstKey = foundKey;
    positions = foundPositions;
    return 0;
}

} // namespace Quorvel
