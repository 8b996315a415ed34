#pragma once
// Reads the coded data of one OG3 image from its block-data object: the block index (for every
// key whether a packet is stored, and how long it is) and the packets themselves.
#include "format/og3/BlockEntry.h"
#include "format/og3/BlockKey.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class OG3BlockDataObject;
class OG3ImageInfoRecord;
class QVStream;

// Where a packet lies: the offsets of its index entry and of its data, both relative to the
// block-data object's first header byte.
struct BlockPositions {
    int64_t indexOffset = 0;
    int64_t packetOffset = 0;

    bool isZero() const { return indexOffset == 0 && packetOffset == 0; }
    bool operator==(const BlockPositions&) const = default;
};

// Receives every stored packet of the index walk, in index order; a non-zero status ends the walk.
class BlockIndexSink {
public:
    virtual ~BlockIndexSink() = default;
    virtual int addEntry(const BlockKey& key, const BlockPositions& positions) = 0;
};

// The last block found through a block row of the partial memory model, so that the next block
// of the row is searched for from there.
struct OG3SearchMemo {
    bool valid = false;
    BlockKey key;
    BlockPositions positions;
    uint32_t row = 0;
    uint32_t column = 0;
};

// Body layouts of block data.
enum : int {
    OG3_LAYOUT_INTERLEAVED = 0,   // each index entry directly followed by its packet
    OG3_LAYOUT_INDEXED = 2,       // packets back to back, the index apart
};

// Bytes of a stream read through a window of its own, over a range that ends at a known limit.
// Tracks how much of the window is valid, so that a short read never leaves stale bytes behind.
class WindowedInput {
public:
    WindowedInput() = default;
    WindowedInput(const WindowedInput&) = delete;
    WindowedInput& operator=(const WindowedInput&) = delete;

    // fillSize 0 reads straight from the stream. streamPosition, shared by every input over the
    // stream, remembers where the stream stands so that sequential reads need no seek (-1:
    // unknown).
    void attach(QVStream* stream, int64_t* streamPosition, int64_t limit, uint32_t fillSize);
    void setFillSize(uint32_t fillSize);
    // The next read starts here (absolute stream position).
    void moveTo(int64_t position);
    int64_t position() const { return position_; }
    int64_t remaining() const { return limit_ > position_ ? limit_ - position_ : 0; }
    // 0, 2001 past the limit or at the end of the stream, or the stream's own status.
    int readByte(uint8_t& byte)
    {
        if (cursor_ < valid_) {
            byte = window_[cursor_++];
            ++position_;
            return 0;
        }
        return readByteSlow(byte);
    }
    int read(uint8_t* destination, uint64_t count);
    // Moves on by count bytes (2001 when that passes the limit).
    int skip(uint64_t count);
    // Fills the window at the current position unless it holds bytes there already.
    int prefetch();
    // Forgets the window.
    void drop();

private:
    int readByteSlow(uint8_t& byte);
    int fill();
    int readDirect(uint8_t* destination, uint64_t count);

    int seekTo(int64_t position);

    QVStream* stream_ = nullptr;
    int64_t* streamPosition_ = nullptr;
    int64_t limit_ = 0;
    uint32_t fillSize_ = 0;
    std::unique_ptr<uint8_t[]> window_;
    uint32_t windowCapacity_ = 0;
    int64_t position_ = 0;   // absolute position of the next byte
    uint32_t cursor_ = 0;    // its place in the window (valid while below valid_)
    uint32_t valid_ = 0;
};

// One parsed index entry.
struct BlockIndexEntry {
    bool stored = false;   // P: a packet is stored for the key
    bool raw = false;      // R: the packet is a raw segment
    uint64_t value = 0;    // packet length when stored, else the number of keys without packets
};

class OG3BlockReader {
public:
    // The reader owns the stream when told so. slopeFlag: a 16-bit slope precedes each packet.
    OG3BlockReader(const OG3ImageInfoRecord& record, const OG3BlockDataObject& object, QVStream* stream,
                   bool ownsStream, bool slopeFlag);
    ~OG3BlockReader();
    OG3BlockReader(const OG3BlockReader&) = delete;
    OG3BlockReader& operator=(const OG3BlockReader&) = delete;

    // Walks the whole index once, reporting every stored packet. 0, 2001 (short read, bad entry,
    // counts that do not match the record, a packet or index outside the body), 2009 (the order
    // cannot serve the image), 2010 (over-long entry), 2014 (unknown layout) or a sink status.
    int readIndex(BlockIndexSink& sink);

    // Reads every packet of firstKey's code block from the stored packet at positions into
    // entries (band x bit-plane count + plane); slots of keys without packets are left alone.
    int readBlockEntries(const BlockPositions& positions, const BlockKey& firstKey, BlockEntry* entries);

    // Searches the index forward from a stored packet of a block to the first stored packet of
    // targetBlock in the same subband; nothing found gives zero positions and status 0.
    int searchIndex(const BlockKey& startKey, const BlockPositions& startPositions, int32_t targetBlock,
                    BlockKey& foundKey, BlockPositions& foundPositions);

    OG3SearchMemo& searchMemo();

    const OG3ImageInfoRecord& record() const { return record_; }
    int layout() const { return layout_; }
    int bodyVersion() const { return bodyVersion_; }
    uint32_t packetOverhead() const { return slopeFlag_ ? 2u : 0u; }

    // One entry at the input's position, in the form of the body version.
    int parseEntry(WindowedInput& input, BlockIndexEntry& entry) const;

private:
    int checkLayout() const;
    int seekIndexStart(WindowedInput& input);
    int64_t dataStart() const;
    int readPacket(WindowedInput& input, BlockEntry& entry, uint64_t length, bool raw);

    const OG3ImageInfoRecord& record_;
    const OG3BlockDataObject& object_;
    QVStream* stream_;
    bool ownsStream_;
    bool slopeFlag_;
    int layout_;
    int bodyVersion_;
    int64_t objectPosition_;
    int64_t limit_ = -1;   // end of the body within the stream; -1 when it cannot be told
    int64_t streamPosition_ = -1;
    WindowedInput indexInput_;
    WindowedInput packetInput_;
    struct PendingPacket {
        uint32_t slot;
        uint64_t length;
        bool raw;
    };
    std::vector<PendingPacket> pending_;
    std::unique_ptr<OG3SearchMemo> memo_;
};

} // namespace Quorvel
