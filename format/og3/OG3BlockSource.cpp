/*
 * CodeBlockData keeps every entry of one code block in slots numbered band × bit-plane count +
 * plane, with a per-slot flag for entries whose bytes have moved to a caller. OG3BlockSource
 * answers probe and readBlock key by key. When the state does not hold the key's block, loadBlock
 * has the cache read the whole block into readArea_ and swaps that array into the state, or marks
 * the block empty. Entries are then handed out from the state, and a key asked for again after its
 * bytes were handed out makes the block be read once more.
 */
#include "format/og3/OG3BlockSource.h"

#include "format/og3/OG3BlockCache.h"
#include "format/og3/OG3BlockReader.h"
#include "format/og3/OG3ImageInfoRecord.h"

#include <algorithm>
#include <new>

namespace Quorvel {

// ---- CodeBlockData ----------------------------------------------------------------------------

CodeBlockData::CodeBlockData(const OG3ImageInfoRecord& record)
    : bandCount_(record.bandCount), bitPlaneCount_(record.bitPlaneCount),
      entries_(new (std::nothrow) BlockEntry[size_t(record.bandCount) * record.bitPlaneCount]),
      handedOut_(size_t(record.bandCount) * record.bitPlaneCount, 0)
{
}

// Band and plane play no part, so this is true for every key of the held block, including keys of
// an empty block after holdEmpty.
bool CodeBlockData::holds(const BlockKey& key) const
{
    return key.subband == subband_ && key.blockNumber == blockNumber_;
}

bool CodeBlockData::has(const BlockKey& key) const
{
    // The bounds test comes before slotOf, so a band or plane beyond the record's counts never
    // indexes past the arrays.
    if (!holds(key) || key.band >= bandCount_ || key.bitPlane >= bitPlaneCount_)
        return false;
    return entries_[slotOf(key)].isPresent();
}

void CodeBlockData::switchTo(const BlockKey& key)
{
    // The same block keeps its entries and handed-out flags; only a change of block clears them.
    if (holds(key))
        return;
    const uint32_t count = uint32_t(bandCount_) * bitPlaneCount_;
    for (uint32_t i = 0; i < count; ++i)
        entries_[i].clear();
    std::fill(handedOut_.begin(), handedOut_.end(), 0);
    subband_ = key.subband;
    blockNumber_ = key.blockNumber;
}

bool CodeBlockData::copyOut(const BlockKey& key, BlockEntry& entry)
{
    // A handed-out entry's data pointer is already null, so a copy would come back without its
    // bytes.
    if (!has(key) || handedOut_[slotOf(key)])
        return false;
    entry.clear();
    entry.copyFrom(entries_[slotOf(key)]);
    return true;
}

bool CodeBlockData::copyHeaderOut(const BlockKey& key, BlockEntry& entry) const
{
    if (!has(key) || handedOut_[slotOf(key)])
        return false;
    entry.clear();
    const BlockEntry& held = entries_[slotOf(key)];
    entry.size = held.size;
    entry.slope = held.slope;
    entry.aux = held.aux;
    // kOwnsData is cleared because the copy carries no bytes of its own to release.
    entry.flags = uint8_t(held.flags & ~BlockEntry::kOwnsData);
    return true;
}

bool CodeBlockData::store(const BlockKey& key, const BlockEntry& entry)
{
    if (key.band >= bandCount_ || key.bitPlane >= bitPlaneCount_)
        return false;
    // Storing a key of another block first discards every entry of the block held so far.
    switchTo(key);
    const uint32_t slot = slotOf(key);
    entries_[slot].copyFrom(entry);
    handedOut_[slot] = 0;
    return true;
}

bool CodeBlockData::takeAll(const BlockKey& key, std::unique_ptr<BlockEntry[]>& entries)
{
    // Swapping gives the caller the previously held array, which then serves as the next read
    // area, so no array is allocated per block.
    entries_.swap(entries);
    std::fill(handedOut_.begin(), handedOut_.end(), 0);
    subband_ = key.subband;
    blockNumber_ = key.blockNumber;
    return true;
}

void CodeBlockData::holdEmpty(const BlockKey& key)
{
    // These values match no valid key, so holds fails and switchTo clears the state even when
    // key's block was the one held.
    subband_ = 255;
    blockNumber_ = -1;
    switchTo(key);
}

bool CodeBlockData::handOut(const BlockKey& key, BlockEntry& entry)
{
    if (!has(key))
        return false;
    const uint32_t slot = slotOf(key);
    if (handedOut_[slot])
        return false;
    BlockEntry& held = entries_[slot];
    // Bytes the entry does not own are only referenced, so they are copied by reference and may be
    // handed out any number of times.
    if (held.data != nullptr && !(held.flags & BlockEntry::kOwnsData)) {
        entry.clear();
        entry.copyFrom(held);
        return true;
    }
    // The bytes move to the caller: every key is asked for once per decoding of its block.
    entry.clear();
    entry.data = held.data;
    entry.size = held.size;
    entry.slope = held.slope;
    entry.flags = static_cast<uint8_t>(held.flags | BlockEntry::kOwnsData);
    // An entry with a length but no data is not marked and can be handed out again.
    if (held.data != nullptr) {
        held.data = nullptr;
        handedOut_[slot] = 1;
    }
    return true;
}

// ---- OG3BlockSource ---------------------------------------------------------------------------

OG3BlockSource::OG3BlockSource(OG3BlockCache& cache, std::unique_ptr<OG3BlockReader> reader)
    : BlockSource(&cache.record()), cache_(cache), reader_(std::move(reader)), state_(cache.record()),
      bandCount_(cache.record().bandCount), bitPlaneCount_(cache.record().bitPlaneCount),
      readArea_(new (std::nothrow) BlockEntry[size_t(bandCount_) * bitPlaneCount_])
{
}

OG3BlockSource::~OG3BlockSource() = default;

int OG3BlockSource::loadBlock(const BlockKey& key)
{
    bool found = false;
    // Counted before the read, so failed reads are counted too.
    ++blockReads_;
    if (const int status = cache_.readWholeBlock(key, *reader_, found, readArea_.get()))
        return status;
    if (!found) {
        // A block without packets: every key of it is absent, and nothing is read again for it.
        state_.holdEmpty(key);
        return 0;
    }
    // readArea_ receives the entries held before, to be overwritten by the next whole-block read.
    state_.takeAll(key, readArea_);
    return 0;
}

int OG3BlockSource::probe(bool& present, const BlockKey& key)
{
    present = false;
    // A key outside the image reports absent with status 0, without any read.
    if (!key.isValid(*record_))
        return 0;   // the image has no such key, so no packet for it
    if (!state_.holds(key)) {
        if (const int status = loadBlock(key))
            return status;
    }
    present = state_.has(key);
    return 0;
}

int OG3BlockSource::readBlock(const BlockKey& key, BlockEntry& entry)
{
    entry.clear();
    if (!key.isValid(*record_))
        return 0;
    if (!state_.holds(key)) {
        if (const int status = loadBlock(key))
            return status;
    }
    // handOut fails here only because the slot was handed out before, since has already held;
    // reloading restores the bytes.
    if (state_.has(key) && !state_.handOut(key, entry)) {
        // Asked for again after its bytes were handed over: read the block once more.
        if (const int status = loadBlock(key))
            return status;
        state_.handOut(key, entry);
    }
    return 0;
}

} // namespace Quorvel
