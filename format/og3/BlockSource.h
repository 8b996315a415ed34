#pragma once
#include "format/og3/BlockEntry.h"
#include "format/og3/BlockKey.h"

namespace Quorvel {

class OG3ImageInfoRecord;

// Hands out the coded pieces of one image by key. The OG3 block source reads them from a
// container; the Quiblet block table from the pieces a client holds.
class BlockSource {
public:
    explicit BlockSource(const OG3ImageInfoRecord* record = nullptr) : record_(record) {}
    virtual ~BlockSource() = default;

    // 0 or a reading status; present tells whether the key has a packet (data or a length).
    virtual int probe(bool& present, const BlockKey& key) = 0;
    // Whether pieces may have changed since the last request (consumers then drop their caches).
    virtual bool hasNewData() { return false; }
    // 0 or a reading status; the entry receives an owning copy of the key's piece, or stays
    // empty when the key has none.
    virtual int readBlock(const BlockKey& key, BlockEntry& entry) = 0;

    // The same without the piece's bytes: its flags, length, slope and auxiliary value, all a
    // request needs to tell what it lacks. Sources that hold pieces in memory answer it without
    // copying them.
    virtual int readBlockHeader(const BlockKey& key, BlockEntry& entry) { return readBlock(key, entry); }

    int fetchBlock(const BlockKey& key, BlockEntry& entry) { return readBlock(key, entry); }
    const OG3ImageInfoRecord* record() const { return record_; }

protected:
    BlockSource(const BlockSource&) = delete;
    BlockSource& operator=(const BlockSource&) = delete;

    const OG3ImageInfoRecord* record_;
};

} // namespace Quorvel
