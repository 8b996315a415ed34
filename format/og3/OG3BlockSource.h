#pragma once
// The block source of an OG3 image in a container: segments are read a whole code block at a
// time through the decoder's block cache and then handed out key by key from the block state.
#include "format/og3/BlockEntry.h"
#include "format/og3/BlockSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class OG3BlockCache;
class OG3BlockReader;
class OG3ImageInfoRecord;

// What a block source remembers of the code block it read last.
class BlockState {
public:
    virtual ~BlockState() = default;
    // An owning copy of the key's entry into entry; false when the state cannot give it.
    virtual bool copyOut(const BlockKey& key, BlockEntry& entry) = 0;
    // Replaces the key's entry by a copy of the given one (switching blocks first).
    virtual bool store(const BlockKey& key, const BlockEntry& entry) = 0;
    // The state holds the key's block and its entry carries data or a length.
    virtual bool has(const BlockKey& key) const = 0;
};

// Every entry (band x bit-plane count + plane) of one code block.
class CodeBlockData : public BlockState {
public:
    explicit CodeBlockData(const OG3ImageInfoRecord& record);

    bool ok() const { return entries_ != nullptr; }
    // Same subband and block number.
    bool holds(const BlockKey& key) const;
    bool has(const BlockKey& key) const override;
    // False also when the entry's data has been handed over (handOut); the block must then be
    // read again.
    bool copyOut(const BlockKey& key, BlockEntry& entry) override;
    // As copyOut, without the bytes: flags, length, slope and auxiliary value.
    bool copyHeaderOut(const BlockKey& key, BlockEntry& entry) const;
    bool store(const BlockKey& key, const BlockEntry& entry) override;
    // Switches to key's block and takes over the entries of a whole-block array of the same
    // shape, by exchanging arrays: the caller gets back the entries held before, to release.
    bool takeAll(const BlockKey& key, std::unique_ptr<BlockEntry[]>& entries);
    // Empties the state and marks it as holding key's block with no entries (a block without
    // packets).
    void holdEmpty(const BlockKey& key);
    // Moves the key's entry into entry without copying its bytes; false when the entry is not
    // present or its bytes were handed over before.
    bool handOut(const BlockKey& key, BlockEntry& entry);

private:
    void switchTo(const BlockKey& key);
    uint32_t slotOf(const BlockKey& key) const { return uint32_t(key.band) * bitPlaneCount_ + key.bitPlane; }

    uint16_t bandCount_;
    uint8_t bitPlaneCount_;
    uint8_t subband_ = 255;
    int32_t blockNumber_ = -1;
    std::unique_ptr<BlockEntry[]> entries_;
    std::vector<uint8_t> handedOut_;   // per entry: its bytes went to a caller
};

class OG3BlockSource : public BlockSource {
public:
    // Shares the cache; owns the reader (and through it the reader's stream).
    OG3BlockSource(OG3BlockCache& cache, std::unique_ptr<OG3BlockReader> reader);
    ~OG3BlockSource() override;

    bool ok() const { return readArea_ != nullptr && state_.ok(); }

    int probe(bool& present, const BlockKey& key) override;
    int readBlock(const BlockKey& key, BlockEntry& entry) override;

    // Code blocks read through the cache so far.
    uint64_t blockReads() const { return blockReads_; }

private:
    // Reads key's whole code block into the block state.
    int loadBlock(const BlockKey& key);

    OG3BlockCache& cache_;
    std::unique_ptr<OG3BlockReader> reader_;
    CodeBlockData state_;
    uint16_t bandCount_;
    uint8_t bitPlaneCount_;
    std::unique_ptr<BlockEntry[]> readArea_;
    uint64_t blockReads_ = 0;
};

} // namespace Quorvel
