/*
 * Chooses how much of an OG3 image's block index is kept in memory, builds the block table of that
 * model, and reads code blocks through it. buildTable makes the table, then has the reader walk
 * the whole index; the walk calls addEntry back once for each stored packet. readBlock and
 * readWholeBlock ask the table where a key's packets start, and the reader fills the caller's
 * entry array from there. A read before buildTable, or after it failed to make a table, reports
 * nothing found with status 0.
 */
#include "format/og3/OG3BlockCache.h"

#include "format/container/ContainerStatus.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/og3/BlockEntry.h"
#include "format/og3/OG3BlockTable.h"
#include "format/wavelet/BlockOrder.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Quorvel {

namespace {

// Images whose estimated table passes this many megabytes get the partial model.
constexpr uint32_t kPartialEstimateMegabytes = 256;

} // namespace

MemoryModel readMemoryModelSetting()
{
    // The environment is read afresh on each call, and the tests match prefixes, so a value such
    // as "fullest" picks full.
    const char* value = std::getenv(kMemoryModelVariable);
    if (value == nullptr)
        return MEMORY_MODEL_AUTO;
    if (std::strncmp(value, "partial", 6) == 0)
        return MEMORY_MODEL_PARTIAL;
    if (std::strncmp(value, "full", 4) == 0)
        return MEMORY_MODEL_FULL;
    if (std::strncmp(value, "old", 3) == 0)
        return MEMORY_MODEL_OLD;
    return MEMORY_MODEL_AUTO;
}

MemoryModel resolveMemoryModel(MemoryModel model, const OG3BlockDataObject& object, const OG3ImageInfoRecord& record)
{
    if (model == MEMORY_MODEL_AUTO) {
        // A rough table size in bytes. A 100 MiB body with no blocks gives ((104857600 / 5) x 8) x
        // 3 = 503316480, which is 480 after the shift to megabytes and so picks partial.
        const uint64_t estimate = ((object.dataSize / 5) * 8 + record.totalBlockCount) * 3;
        model = static_cast<uint32_t>(estimate >> 20) >= kPartialEstimateMegabytes ? MEMORY_MODEL_PARTIAL
                                                                                    : MEMORY_MODEL_FULL;
    }
    if (model == MEMORY_MODEL_PARTIAL) {
        // The row search walks the index entry by entry: only the mapped order in the indexed
        // layout of version (0, 1) allows it.
        const bool searchable = object.orderKind == kBlockOrderMapped && object.layout == OG3_LAYOUT_INDEXED &&
                                object.version1() == 0 && object.version2() == 1;
        if (!searchable)
            model = MEMORY_MODEL_FULL;
    }
    return model;
}

OG3BlockCache::OG3BlockCache(const OG3ImageInfoRecord& record, MemoryModel model)
    : BlockCacheBase(record), model_(model)
{
}

OG3BlockCache::~OG3BlockCache() = default;

int OG3BlockCache::buildTable(OG3BlockReader& reader)
{
    switch (model_) {
    case MEMORY_MODEL_OLD: table_.reset(new (std::nothrow) OldBlockTable(record_)); break;
    case MEMORY_MODEL_FULL: table_.reset(new (std::nothrow) FullBlockTable(record_)); break;
    case MEMORY_MODEL_PARTIAL: table_.reset(new (std::nothrow) PartialBlockTable(record_)); break;
    // Automatic has no table of its own, so the model must be resolved before the table is built.
    default: return DB_STS_NO_TABLE;
    }
    // The tables are made with nothrow new, so a failed allocation shows up here as a null table.
    if (!table_)
        return DB_STS_NO_MEMORY;
    // Resetting the last key lets the first entry of each walk through the duplicate test.
    lastKey_ = BlockKey::end();
    return reader.readIndex(*this);
}

int OG3BlockCache::addEntry(const BlockKey& key, const BlockPositions& positions)
{
    // Only the first stored packet of each code block reaches the table. Later packets with the
    // same subband and block number, whatever their band or plane, are passed over with success.
    if (key.subband == lastKey_.subband && key.blockNumber == lastKey_.blockNumber)
        return 0;
    lastKey_ = key;
    return table_->add(key, positions);
}

int OG3BlockCache::readBlock(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockEntry* entries)
{
    return read(key, reader, found, entries, false);
}

int OG3BlockCache::readWholeBlock(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockEntry* entries)
{
    return read(key, reader, found, entries, true);
}

int OG3BlockCache::read(const BlockKey& key, OG3BlockReader& reader, bool& found, BlockEntry* entries,
                        bool wholeBlock)
{
    found = false;
    const uint32_t count = entryCount();
    // Every entry is cleared first, so a miss or a failure leaves the whole array empty.
    for (uint32_t i = 0; i < count; ++i)
        entries[i].clear();
    // A table that was never built, or a key outside the record's ranges, is a miss and not an
    // error.
    if (!table_ || !key.isValid(record_))
        return 0;
    BlockKey firstKey;
    BlockPositions positions;
    bool located = false;
    const int status = wholeBlock ? table_->locate(key, reader, located, firstKey, positions)
                                  : table_->find(key, reader, located, firstKey, positions);
    // A lookup that fails returns its status; a lookup that finds nothing returns 0 with found
    // clear.
    if (status != 0 || !located)
        return status;
    if (const int readStatus = reader.readBlockEntries(positions, firstKey, entries))
        return readStatus;
    found = true;
    return 0;
}

} // namespace Quorvel
