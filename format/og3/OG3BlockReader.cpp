/*
 * Reads the block index and the code-block packets of an OG3 body from a stream. WindowedInput is
 * a read cursor between a position and a limit: it serves small reads from a window it refills and
 * sends large ones straight to the destination. Inputs share one cached stream position, so a read
 * that is already in place needs no seek. OG3BlockReader parses the variable-length index entries,
 * walks the whole index for the block cache, reads one block's packets from a recorded position,
 * and searches forward in a subband for a block's first stored packet. In the interleaved layout
 * each entry is followed by its packet; in the indexed layout the entries sit apart and the
 * packets lie back to back from the data start.
 */
#include "format/og3/OG3BlockReader.h"

#include "format/container/ContainerStatus.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/og3/BlockKeyCursor.h"
#include "format/og3/OG3ImageInfoRecord.h"
#include "support/QVStream.h"
#include "support/QVStreamUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace Quorvel {

namespace {

// Window sizes: the whole-index walk of the indexed layout reads large windows; the interleaved
// layout skips over packets, so a smaller window lets long packets be sought over; a code
// block's entries are few and close together.
constexpr uint32_t kWalkWindow = 0x40000;
constexpr uint32_t kInterleavedWalkWindow = 0x4000;
constexpr uint32_t kBlockWindow = 0x1000;
constexpr uint32_t kSearchWindow = 0x8000;
// Largest single stream read.
constexpr uint32_t kDirectChunk = 1u << 30;

// Index entry bits of the first byte.
constexpr uint8_t kEntryStored = 0x80;
constexpr uint8_t kEntryRaw = 0x40;
constexpr uint8_t kEntryMore = 0x20;
constexpr uint8_t kEntryLowBits = 0x1F;
// A version 1 entry has its first byte and at most seven continuation bytes, carrying up to 5 + 7
// x 7 = 54 value bits.
constexpr int kEntryMaxBytes = 8;

// Writes a marker to standard output and flushes it, so the marker appears at once.
void note(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

// ---- WindowedInput ----------------------------------------------------------------------------

void WindowedInput::attach(QVStream* stream, int64_t* streamPosition, int64_t limit, uint32_t fillSize)
{
    // Neither the stream nor the shared position is owned. The window buffer is kept across
    // attaches and only grows.
    stream_ = stream;
    streamPosition_ = streamPosition;
    limit_ = limit;
    setFillSize(fillSize);
    // The old bytes are forgotten, so nothing from an earlier use is served; the caller sets the
    // position with moveTo.
    drop();
    position_ = 0;
}

void WindowedInput::setFillSize(uint32_t fillSize)
{
    if (fillSize > windowCapacity_) {
        // A failed allocation leaves no window and a fill size of 0, and every read then goes
        // direct.
        window_.reset(new (std::nothrow) uint8_t[fillSize]);
        windowCapacity_ = window_ ? fillSize : 0;
        drop();
    }
    // A smaller request keeps the larger buffer, but fills read no more than was asked.
    fillSize_ = std::min(fillSize, windowCapacity_);
}

void WindowedInput::drop()
{
    cursor_ = 0;
    valid_ = 0;
}

void WindowedInput::moveTo(int64_t position)
{
    // The window covers windowStart up to windowStart + valid_, and a move inside it keeps the
    // bytes. With the window starting at 1000 and 4096 bytes valid, moveTo(3000) sets cursor_ to
    // 2000 without reading.
    const int64_t windowStart = position_ - cursor_;
    if (position >= windowStart && position < windowStart + valid_) {
        cursor_ = static_cast<uint32_t>(position - windowStart);
    } else {
        drop();
    }
    position_ = position;
}

int WindowedInput::seekTo(int64_t position)
{
    // The cached position saves a seek when the stream already stands there.
    if (streamPosition_ != nullptr && *streamPosition_ == position)
        return 0;
    // The position is marked unknown before seeking, so a failed seek leaves no stale position
    // behind.
    if (streamPosition_ != nullptr)
        *streamPosition_ = -1;
    if (stream_->seek(position, QV_SEEK_BEG) != 0)
        return DB_STS_READ;
    if (streamPosition_ != nullptr)
        *streamPosition_ = position;
    return 0;
}

int WindowedInput::fill()
{
    drop();
    if (position_ < 0 || position_ >= limit_)
        return DB_STS_READ;
    // The request stops at the limit, so the window never holds bytes past the body.
    const uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>(fillSize_, limit_ - position_));
    if (const int status = seekTo(position_))
        return status;
    const uint32_t got = stream_->read(window_.get(), wanted);
    // Only a complete read tells where the stream now stands.
    if (streamPosition_ != nullptr)
        *streamPosition_ = got == wanted ? position_ + got : -1;
    if (got == 0) {
        const int error = stream_->getLastError();
        // A read that returns nothing fails: with the stream's own error code when it has one,
        // else with a read failure.
        return (stream_->isEOF() || error == 0) ? DB_STS_READ : error;
    }
    valid_ = got;   // a short read at the end of the stream: only what came is valid
    return 0;
}

int WindowedInput::prefetch()
{
    if (cursor_ < valid_)
        return 0;
    // Without a window there is nothing to fill; success here only means the position lies before
    // the limit.
    if (fillSize_ == 0)
        return position_ < limit_ ? 0 : DB_STS_READ;
    return fill();
}

int WindowedInput::readByteSlow(uint8_t& byte)
{
    // fill drops what the window holds and starts a new window at the current position.
    if (fillSize_ == 0)
        return readDirect(&byte, 1);
    if (const int status = fill())
        return status;
    byte = window_[cursor_++];
    ++position_;
    return 0;
}

int WindowedInput::readDirect(uint8_t* destination, uint64_t count)
{
    drop();
    if (position_ < 0 || count > static_cast<uint64_t>(remaining()))
        return DB_STS_READ;
    if (const int status = seekTo(position_))
        return status;
    while (count > 0) {
        // Each stream read takes a 32-bit count, so larger requests go in chunks of 1 GiB; a 3 GiB
        // read takes three stream reads.
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(count, kDirectChunk));
        const uint32_t got = stream_->read(destination, chunk);
        if (got != chunk) {
            // A short chunk leaves the stream position unknown and fails the whole read, though
            // the bytes already copied stay in the destination.
            if (streamPosition_ != nullptr)
                *streamPosition_ = -1;
            const int error = stream_->getLastError();
            return (stream_->isEOF() || error == 0) ? DB_STS_READ : error;
        }
        destination += chunk;
        count -= chunk;
        position_ += chunk;
        if (streamPosition_ != nullptr)
            *streamPosition_ = position_;
    }
    return 0;
}

int WindowedInput::read(uint8_t* destination, uint64_t count)
{
    // A read that would pass the limit is refused before anything is copied.
    if (count > static_cast<uint64_t>(remaining()))
        return DB_STS_READ;
    while (count > 0) {
        if (cursor_ < valid_) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(valid_ - cursor_, count));
            std::memcpy(destination, window_.get() + cursor_, n);
            cursor_ += n;
            position_ += n;
            destination += n;
            count -= n;
            continue;
        }
        // What the window cannot hold at once goes straight into the destination.
        if (count >= fillSize_)
            return readDirect(destination, count);
        if (const int status = fill())
            return status;
    }
    return 0;
}

int WindowedInput::skip(uint64_t count)
{
    if (count > static_cast<uint64_t>(remaining()))
        return DB_STS_READ;
    // Skipping reads nothing, and the window survives when the target still lies inside it.
    moveTo(position_ + static_cast<int64_t>(count));
    return 0;
}

// ---- OG3BlockReader ---------------------------------------------------------------------------

OG3BlockReader::OG3BlockReader(const OG3ImageInfoRecord& record, const OG3BlockDataObject& object,
                               QVStream* stream, bool ownsStream, bool slopeFlag)
    : record_(record), object_(object), stream_(stream), ownsStream_(ownsStream), slopeFlag_(slopeFlag),
      layout_(object.layout), bodyVersion_(object.version2()), objectPosition_(object.objectPosition)
{
    // Without a stream, a known object position or a stream size, limit_ keeps its initial value,
    // and checkLayout refuses every read while that value is negative.
    if (stream_ == nullptr || !object.positionKnown)
        return;
    // Nothing is read past the body, nor past the end of the stream whatever the header says.
    const int64_t streamEnd = streamSize(stream_);
    if (streamEnd < 0)
        return;
    limit_ = streamEnd;
    // The header's length counts only when the body fits in the stream. The test subtracts rather
    // than adds, so a huge length cannot wrap.
    if (object.bodyLength >= 0 && object.bodyLength <= streamEnd - object.bodyPosition)
        limit_ = object.bodyPosition + object.bodyLength;
}

OG3BlockReader::~OG3BlockReader()
{
    if (ownsStream_)
        closeAndDeleteStream(stream_);
}

OG3SearchMemo& OG3BlockReader::searchMemo()
{
    // The memo is made on first use and lives as long as the reader.
    if (!memo_)
        memo_ = std::make_unique<OG3SearchMemo>();
    return *memo_;
}

int OG3BlockReader::checkLayout() const
{
    if (layout_ != OG3_LAYOUT_INTERLEAVED && layout_ != OG3_LAYOUT_INDEXED)
        return DB_STS_UNSUPPORTED;
    // A negative limit means the body's extent could not be fixed, so nothing is read.
    return limit_ < 0 ? DB_STS_READ : 0;
}

int64_t OG3BlockReader::dataStart() const
{
    return object_.bodyPosition + object_.prefixSize();
}

int OG3BlockReader::seekIndexStart(WindowedInput& input)
{
    int64_t start = dataStart();
    if (layout_ == OG3_LAYOUT_INDEXED) {
        // The body-relative position of version 1; version 0 counts from the object's first byte.
        const int64_t base = bodyVersion_ == 1 ? object_.bodyPosition : objectPosition_;
        // The index must start at or after the data and before the limit. With version 1,
        // bodyPosition 1000 and a 16-byte prefix, indexPosition must be at least 16 and below
        // limit_ - 1000.
        if (object_.indexPosition < dataStart() - base || object_.indexPosition >= limit_ - base)
            return DB_STS_READ;
        start = base + object_.indexPosition;
    }
    input.moveTo(start);
    return 0;
}

int OG3BlockReader::parseEntry(WindowedInput& input, BlockIndexEntry& entry) const
{
    uint8_t byte = 0;
    if (const int status = input.readByte(byte))
        return status;
    // The first byte holds the stored and raw flags, a continuation flag and five value bits. The
    // bytes 0xA3 then 0x05 give a stored, non-raw entry of value 3 | 5 << 5 = 163.
    entry.stored = (byte & kEntryStored) != 0;
    entry.raw = (byte & kEntryRaw) != 0;
    uint64_t value = byte & kEntryLowBits;
    bool more = (byte & kEntryMore) != 0;
    int shift = 5;
    if (bodyVersion_ == 1) {
        for (int count = 1; more; ++count) {
            if (count == kEntryMaxBytes)
                return DB_STS_NO_TYPE;
            if (const int status = input.readByte(byte))
                return status;
            value |= uint64_t(byte & 0x7F) << shift;
            shift += 7;
            more = (byte & 0x80) != 0;
        }
    } else {
        // Two 7-bit groups, then a last byte of eight value bits.
        for (int count = 1; more && count < 3; ++count) {
            if (const int status = input.readByte(byte))
                return status;
            value |= uint64_t(byte & 0x7F) << shift;
            shift += 7;
            more = (byte & 0x80) != 0;
        }
        // A third continuation byte gives all eight of its bits, for at most 5 + 7 + 7 + 8 = 27
        // value bits.
        if (more) {
            if (const int status = input.readByte(byte))
                return status;
            value |= uint64_t(byte) << shift;
        }
    }
    entry.value = value;
    // A stored entry's value is its packet's data length. An unstored entry is a run of that many
    // keys without packets; the run must be at least one key long and cannot be raw.
    if (!entry.stored && (value == 0 || entry.raw))
        return DB_STS_READ;
    return 0;
}

int OG3BlockReader::readIndex(BlockIndexSink& sink)
{
    if (const int status = checkLayout())
        return status;
    BlockKeyCursor cursor;
    // The cursor steps through the image's keys in the body's block order; an order it cannot set
    // up is reported as not found.
    if (!cursor.init(record_, object_.orderKind))
        return DB_STS_NOT_FOUND;
    // Every key of every block must appear once, either as a packet or inside a run: 3 bands, 4
    // planes and 100 blocks make 1200 keys.
    const uint64_t expected =
        uint64_t(record_.bitPlaneCount) * record_.bandCount * uint64_t(record_.totalBlockCount);
    const uint64_t overhead = packetOverhead();
    indexInput_.attach(stream_, &streamPosition_, limit_,
                       layout_ == OG3_LAYOUT_INDEXED ? kWalkWindow : kInterleavedWalkWindow);
    if (const int status = seekIndexStart(indexInput_))
        return status;
    int64_t packet = dataStart();   // the running data position of the indexed layout
    uint64_t covered = 0;
    BlockIndexEntry entry;
    while (cursor.key().isNotEnd()) {
        const int64_t entryPosition = indexInput_.position();
        if (const int status = parseEntry(indexInput_, entry))
            return status;
        if (!entry.stored) {
            // A run that would reach past the expected count is refused before the cursor moves.
            if (entry.value > expected - covered)
                return DB_STS_READ;   // more keys than the image has
            covered += entry.value;
            cursor.advance(entry.value);
            continue;
        }
        BlockPositions positions;
        // Positions are kept relative to the object's first byte; readBlockEntries and searchIndex
        // add objectPosition_ back.
        positions.indexOffset = entryPosition - objectPosition_;
        if (layout_ == OG3_LAYOUT_INTERLEAVED) {
            // In the interleaved layout the packet begins right after its entry, and the walk
            // skips over it to reach the next entry.
            positions.packetOffset = indexInput_.position() - objectPosition_;
            if (entry.value > UINT64_MAX - overhead)
                return DB_STS_READ;
            if (const int status = indexInput_.skip(overhead + entry.value))
                return status;
        } else {
            // In the indexed layout the packets follow each other from the data start. Each
            // packet's offset is the running total of the earlier packets with their overhead.
            positions.packetOffset = packet - objectPosition_;
            if (entry.value > uint64_t(limit_ - packet) || overhead + entry.value > uint64_t(limit_ - packet))
                return DB_STS_READ;
            packet += static_cast<int64_t>(overhead + entry.value);
        }
        // The sink can stop the walk by returning a non-zero status.
        if (const int status = sink.addEntry(cursor.key(), positions))
            return status;
        ++covered;
        cursor.advance(1);
    }
    // A walk that ends short of the expected key count fails, even when every entry parsed.
    return covered == expected ? 0 : DB_STS_READ;
}

int OG3BlockReader::readPacket(WindowedInput& input, BlockEntry& entry, uint64_t length, bool raw)
{
    entry.clear();
    uint16_t slope = 0;
    bool slopeRead = false;
    if (slopeFlag_) {
        uint8_t bytes[2];
        if (const int status = input.read(bytes, 2))
            return status;
        // The slope comes first as a big-endian 16-bit value: the bytes 0x01 0x2C give 300.
        slope = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
        slopeRead = true;
    }
    // A length the body cannot hold is refused before anything is allocated for it.
    if (length > UINT32_MAX || length > static_cast<uint64_t>(input.remaining()))
        return DB_STS_READ;
    uint8_t* data = nullptr;
    // A zero-length packet gets no allocation but is still marked present.
    if (length > 0) {
        data = new (std::nothrow) uint8_t[length];
        if (data == nullptr)
            return DB_STS_NO_MEMORY;
        if (const int status = input.read(data, length)) {
            delete[] data;
            return status;
        }
    }
    entry.data = data;
    entry.size = static_cast<uint32_t>(length);
    entry.slope = slope;
    // The entry is marked as holding and owning its data. The length-known flag goes with a slope
    // that was read, and the raw flag is set or cleared to match the index.
    entry.flags |= BlockEntry::kDataPresent | BlockEntry::kOwnsData;
    if (slopeRead)
        entry.flags |= BlockEntry::kLengthKnown;
    if (raw)
        entry.flags |= BlockEntry::kRawSegment;
    else
        entry.flags &= static_cast<uint8_t>(~BlockEntry::kRawSegment);
    return 0;
}

int OG3BlockReader::readBlockEntries(const BlockPositions& positions, const BlockKey& firstKey, BlockEntry* entries)
{
    if (const int status = checkLayout())
        return status;
    const uint32_t planes = record_.bitPlaneCount;
    // The entry array has one slot for each band and plane of the block, numbered band x planes +
    // plane. With 3 bands and 4 planes, band 1 plane 2 is slot 6 of 12.
    const uint64_t keysInBlock = uint64_t(record_.bandCount) * planes;
    if (firstKey.band >= record_.bandCount || firstKey.bitPlane >= planes)
        return DB_STS_NOT_FOUND;
    if (positions.indexOffset < 0 || positions.packetOffset < 0)
        return DB_STS_READ;
    indexInput_.attach(stream_, &streamPosition_, limit_,
                       layout_ == OG3_LAYOUT_INTERLEAVED ? kInterleavedWalkWindow : kBlockWindow);
    // The walk starts at the given index position, which must hold a stored entry, and fills slots
    // from firstKey's slot on.
    indexInput_.moveTo(objectPosition_ + positions.indexOffset);
    BlockIndexEntry entry;
    if (const int status = parseEntry(indexInput_, entry))
        return status;
    if (!entry.stored)
        return DB_STS_READ;   // the position must be that of a stored packet

    uint64_t slot = uint64_t(firstKey.band) * planes + firstKey.bitPlane;
    // Each interleaved entry is followed by its packet, so parsing and reading alternate. A run
    // can carry slot past the block's last slot, and that ends the loop.
    if (layout_ == OG3_LAYOUT_INTERLEAVED) {
        for (;;) {
            if (entry.stored) {
                if (const int status = readPacket(indexInput_, entries[slot], entry.value, entry.raw))
                    return status;
                ++slot;
            } else {
                slot += entry.value;
            }
            if (slot >= keysInBlock)
                return 0;
            if (const int status = parseEntry(indexInput_, entry))
                return status;
        }
    }

    // Indexed layout: the block's entries first, then its packets, which lie back to back.
    pending_.clear();
    for (;;) {
        if (entry.stored) {
            pending_.push_back({static_cast<uint32_t>(slot), entry.value, entry.raw});
            ++slot;
        } else {
            slot += entry.value;
        }
        if (slot >= keysInBlock)
            break;
        if (const int status = parseEntry(indexInput_, entry))
            return status;
    }
    // A fill size of 0 sends every packet read straight to the destination. Because this input
    // shares streamPosition_ with the index input, back-to-back packets follow each other without
    // a seek.
    packetInput_.attach(stream_, &streamPosition_, limit_, 0);
    packetInput_.moveTo(objectPosition_ + positions.packetOffset);
    for (const PendingPacket& p : pending_) {
        if (const int status = readPacket(packetInput_, entries[p.slot], p.length, p.raw))
            return status;
    }
    return 0;
}

int OG3BlockReader::searchIndex(const BlockKey& startKey, const BlockPositions& startPositions, int32_t targetBlock,
                                BlockKey& foundKey, BlockPositions& foundPositions)
{
    // Nothing found is reported as status 0, with the end key and empty positions.
    foundKey = BlockKey::end();
    foundPositions = BlockPositions{};
    if (const int status = checkLayout())
        return status;
    const uint64_t planes = record_.bitPlaneCount;
    const uint64_t keysPerBlock = planes * record_.bandCount;
    // The start must be an index entry in a known subband. A keysPerBlock of 0 is refused because
    // the loop divides by it.
    if (startKey.subband >= record_.subbandCount || keysPerBlock == 0 || startPositions.indexOffset < 0)
        return DB_STS_NOT_FOUND;
    const uint64_t blocks = record_.blocksInSubband(startKey.subband);
    const uint64_t overhead = packetOverhead();

    indexInput_.attach(stream_, &streamPosition_, limit_, kSearchWindow);
    indexInput_.moveTo(objectPosition_ + startPositions.indexOffset);
    if (const int status = indexInput_.prefetch()) {
        // The window could not be filled: report the failure rather than "nothing found".
        note("punt 4\n");
        return status;
    }
    BlockIndexEntry entry;
    int status = parseEntry(indexInput_, entry);
    if (status == 0 && !entry.stored)
        status = DB_STS_READ;
    if (status != 0) {
        note("punt 3\n");
        return status;
    }
    // packet tracks the next packet's object-relative offset in the indexed layout; the
    // interleaved layout reads that offset off the index position.
    int64_t packet = 0;
    if (layout_ == OG3_LAYOUT_INTERLEAVED) {
        if (const int skipStatus = indexInput_.skip(overhead + entry.value))
            return skipStatus;
    } else {
        if (entry.value > uint64_t(limit_))
            return DB_STS_READ;
        // The start entry's own packet is passed over before the walk begins.
        packet = startPositions.packetOffset + static_cast<int64_t>(overhead + entry.value);
    }

    // k numbers the subband's keys in order, as block x keysPerBlock + band x planes + plane, and
    // starts at the start key.
    uint64_t k = uint64_t(startKey.blockNumber) * keysPerBlock + uint64_t(startKey.band) * planes + startKey.bitPlane;
    const uint64_t target = targetBlock < 0 ? 0 : uint64_t(targetBlock);
    for (;;) {
        ++k;
        const uint64_t block = k / keysPerBlock;
        // The search ends with nothing found when it leaves the subband or passes the target
        // block. A negative target, or one before the start block, therefore finds nothing.
        if (block >= blocks || block > target || targetBlock < 0)
            return 0;
        BlockPositions candidate;
        candidate.indexOffset = indexInput_.position() - objectPosition_;
        if (const int parseStatus = parseEntry(indexInput_, entry)) {
            note("punt 2\n");
            return parseStatus;
        }
        if (layout_ == OG3_LAYOUT_INTERLEAVED)
            packet = indexInput_.position() - objectPosition_;
        candidate.packetOffset = packet;
        if (entry.stored) {
            if (block == target) {
                // The first stored key of the target block is returned, split back into band and
                // plane: with 4 planes, in-block index 6 is band 1, plane 2.
                const uint64_t inBlock = k % keysPerBlock;
                foundKey = BlockKey{static_cast<int32_t>(block), static_cast<uint16_t>(inBlock / planes),
                                    startKey.subband, static_cast<uint8_t>(inBlock % planes)};
                foundPositions = candidate;
                return 0;
            }
            if (entry.value > uint64_t(limit_))
                return DB_STS_READ;
            if (layout_ == OG3_LAYOUT_INTERLEAVED) {
                if (const int skipStatus = indexInput_.skip(overhead + entry.value))
                    return skipStatus;
            } else {
                packet += static_cast<int64_t>(overhead + entry.value);
            }
        } else {
            // A run covers this key and value - 1 more. With 12 keys per block, a run of 20 at k =
            // 5 moves the next key to 25, in block 2. A run longer than the subband's keys ends
            // the search with nothing found.
            if (entry.value - 1 > blocks * keysPerBlock)
                return 0;   // runs past the subband
            k += entry.value - 1;
        }
    }
}

} // namespace Quorvel
