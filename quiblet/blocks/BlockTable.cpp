/*
 * Serves the decoding stage's reads from the BlockStore through a CodeBlockData cache filled one
 * code block at a time. load refills the cache with probe and copyBlock when the cache lacks the
 * key or the store's generation has moved past fillMark_. absent_ and absentMark_ remember the
 * last block the store lacked, so repeated misses skip the store. hasNewData reports each
 * generation change once.
 */
#include "quiblet/blocks/BlockTable.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/OG3BlockSource.h"

#include <new>

namespace Quorvel {

BlockTable::BlockTable(BlockStore& store, std::unique_ptr<CodeBlockData> cache)
    : BlockSource(&store.record()), store_(store), cache_(std::move(cache)),
      entryCount_(uint32_t(store.record().bandCount) * store.record().bitPlaneCount),
      bands_(store.record().bandCount), planes_(store.record().bitPlaneCount), changeMark_(store.generation()),
      fillMark_(store.generation())
{
    // At least one element is allocated, so zero bands or planes still give a buffer. A failed
    // allocation leaves entries_ null, and load then returns the no-memory status.
    entries_.reset(new (std::nothrow) BlockEntry[entryCount_ ? entryCount_ : 1]);
}

BlockTable::~BlockTable() = default;

int BlockTable::load(const BlockKey& key, bool& held)
{
    held = false;
    if (!key.isValid(*record_))
        return DB_STS_NOT_FOUND;
    if (!cache_ || !cache_->ok() || !entries_)
        return DB_STS_NO_MEMORY;
    const uint32_t generation = store_.generation();
    // For example, after a fill at generation 4, an import raising it to 5 forces a refill even
    // when the cache holds the key.
    if (!(cache_->holds(key) && fillMark_ == generation)) {
        // Any band or plane of the same block and subband, asked for again at the same generation,
        // is answered as absent without locking the store.
        if (absentMark_ == generation && absent_.subband == key.subband && absent_.blockNumber == key.blockNumber)
            return 0;
        if (!store_.probe(key)) {
            absent_ = key;
            absentMark_ = generation;
            return 0;
        }
        // The fill mark is set before the copy, so a failing copy still counts as a fill at this
        // generation.
        fillMark_ = generation;
        if (const int status = store_.copyBlock(key, entries_.get()))
            return status;
        // The cache takes the fresh entries and hands back its old ones, reused next time.
        cache_->takeAll(key, entries_);
    }
    // Tells whether this key's band and plane is present in the cache.
    held = cache_->has(key);
    return 0;
}

int BlockTable::read(const BlockKey& key, BlockEntry& entry, bool withBytes)
{
    // Cleared first, so that a failing or missing key yields an empty entry.
    entry.clear();
    bool held = false;
    if (const int status = load(key, held))
        return status;
    if (held) {
        if (withBytes)
            cache_->copyOut(key, entry);
        else
            cache_->copyHeaderOut(key, entry);
    }
    return 0;
}

int BlockTable::readBlock(const BlockKey& key, BlockEntry& entry)
{
    return read(key, entry, true);
}

int BlockTable::readBlockHeader(const BlockKey& key, BlockEntry& entry)
{
    return read(key, entry, false);
}

int BlockTable::probe(bool& present, const BlockKey& key)
{
    return load(key, present);
}

bool BlockTable::hasNewData()
{
    const uint32_t generation = store_.generation();
    // changeMark_ starts at the generation seen at construction, so changes made before then are
    // not reported.
    if (generation == changeMark_)
        return false;
    changeMark_ = generation;
    return true;
}

} // namespace Quorvel
