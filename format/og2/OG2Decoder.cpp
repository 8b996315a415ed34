/*
 * Reads an image file laid out as a header, a table of subband positions and, for each subband,
 * block entries whose bands point at coded chunks. Construction opens and measures the stream,
 * checks the header, reads every subband header and an optional metadata position, then closes the
 * stream unless it is kept open. getBlock loads blocks on demand, either into one reused work
 * block or into per-subband cache storage. Every offset and size is checked against the file
 * length before use. beginAccess and endAccess bracket use with an optional lock and reopening.
 */
#include "format/og2/OG2Decoder.h"

#include "format/og2/OG2Status.h"
#include "support/QVBigEndian.h"
#include "support/QVStream.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <cstring>

namespace Quorvel {

namespace {

constexpr uint8_t kMagic[4] = {'o', 'n', 'd', 'r'};

// Accepted version bytes: 0.x.y and 1.0.y.
bool versionAccepted(const uint8_t version[3])
{
    // So 0.9.3 and 1.0.7 pass, while 1.1.0 and 2.0.0 do not.
    return version[0] == 0 || (version[0] == 1 && version[1] == 0);
}

// Size of a level's grid: halved `level` times, rounding up.
int64_t levelSize(int64_t size, uint32_t level)
{
    // Level 0 leaves the size unchanged; 5 at level 2 gives 3, then 2.
    for (uint32_t i = 0; i < level; ++i)
        size = (size + 1) / 2;
    return size;
}

} // namespace

void OG2FileSubband::storeBlock(uint32_t k, std::unique_ptr<OG2Block> block)
{
    // The cache gets one slot per block on the first store; at throws std::out_of_range for a k
    // past the count.
    if (cache_.empty())
        cache_.resize(blockCount());
    cache_.at(k) = std::move(block);
}

OG2Decoder::OG2Decoder() = default;

OG2Decoder::~OG2Decoder() = default;

void OG2Decoder::beginAccess()
{
    // endAccess tests the same flag, so the flag must not change between the two calls.
    if (isLockingEnabled())
        lock();
}

void OG2Decoder::endAccess()
{
    if (isLockingEnabled())
        unlock();
}

void OG2Decoder::lock()
{
    // A non-zero status from the mutex becomes the exception's code.
    if (const int status = mutex_.lock())
        throw QVUtilException(status);
}

void OG2Decoder::unlock()
{
    if (const int status = mutex_.unlock())
        throw QVUtilException(status);
}

void OG2Decoder::checkVersion(const uint8_t version[3])
{
    if (!versionAccepted(version))
        throw QVUtilException(OG2_STS_VERSION);
}

void OG2Decoder::getVersion(uint8_t out[3]) const
{
    std::memcpy(out, version_, 3);
}

// Subband 0 is the coarsest grid, and subbands from 1 come in groups of three. For width 101 and
// one level, s 0 gives 51, s 1 (parent 101) gives 50, s 2 rounds up to 51 and s 3 gives 50. For
// heights, s 1 gives 51 and s 2 and s 3 give 50.
int64_t OG2Decoder::subbandWidth(uint32_t s) const
{
    if (s == 0)
        return levelSize(width_, levels_);
    const uint32_t group = (s - 1) / 3 + 1;
    // Details of group g split the image of level L - g.
    const int64_t parent = levelSize(width_, levels_ - group);
    return (s - 1) % 3 == 1 ? (parent + 1) / 2 : parent / 2;
}

int64_t OG2Decoder::subbandHeight(uint32_t s) const
{
    if (s == 0)
        return levelSize(height_, levels_);
    const uint32_t group = (s - 1) / 3 + 1;
    const int64_t parent = levelSize(height_, levels_ - group);
    return (s - 1) % 3 == 0 ? (parent + 1) / 2 : parent / 2;
}

// Delegates with deferClose false, so the stream is closed after construction unless it is kept
// open.
OG2FileDecoder::OG2FileDecoder(QVStream* stream, bool ditherAllowed, bool keepOpen, bool blockCache)
    : OG2FileDecoder(stream, ditherAllowed, keepOpen, blockCache, false)
{
}

OG2FileDecoder::OG2FileDecoder(QVStream* stream, bool ditherAllowed, bool keepOpen, bool blockCache, bool deferClose)
    : stream_(stream), keepOpen_(keepOpen), blockCache_(blockCache)
{
    dither_ = ditherAllowed;
    construct(deferClose);
}

OG2FileDecoder::~OG2FileDecoder() = default;

void OG2FileDecoder::construct(bool deferClose)
{
    if (!stream_)
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    ensureOpen();
    // The length must be known before the header and subband checks, which compare offsets with
    // it.
    if (stream_->seek(0, QV_SEEK_END) != 0 || (length_ = stream_->tell()) < 0)
        throw QVUtilException(OG2_STS_READ);
    readHeader();
    // One coarse subband plus three per level; readHeader has already bounded levels.
    const uint32_t count = 3 * levels_ + 1;
    subbands_.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        subbands_.push_back(readSubbandHeader(i));

    // The metadata position bounds the finest subband's last chunk.
    const int64_t tableEnd = OG2_HEADER_SIZE + 4 * int64_t(count);
    uint8_t marker[2] = {};
    // The table-end marker is optional, and without it metadataPosition_ is left unchanged; a
    // position with the top bit set becomes -1.
    if (stream_->seek(tableEnd, QV_SEEK_BEG) == 0 && stream_->read(marker, 2) == 2 &&
        marker[0] == 0xFF && marker[1] == OG2_MARKER_TABLE_END) {
        const auto p = int32_t(readU32(OG2_STS_OPEN));
        metadataPosition_ = p >= 0 ? p : -1;
    }
    // With deferClose the stream stays as construction left it, for a caller that goes on reading.
    if (!deferClose)
        closeUnlessKeptOpen();
    allocateWorkBlock();
}

void OG2FileDecoder::ensureOpen()
{
    if (!stream_)
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    if (!stream_->isOpen() && stream_->open() != 0)
        throw QVUtilException(OG2_STS_OPEN);
}

void OG2FileDecoder::closeUnlessKeptOpen()
{
    if (!stream_ || !stream_->isOpen() || keepOpen_)
        return;
    // Rewinds to 0 before closing; a failed seek or close throws its own code.
    if (stream_->seek(0, QV_SEEK_BEG) != 0)
        throw QVUtilException(OG2_STS_OPEN);
    if (stream_->close() != 0)
        throw QVUtilException(OG2_STS_CLOSE);
}

void OG2FileDecoder::beginAccess()
{
    OG2Decoder::beginAccess();
    try {
        ensureOpen();
    } catch (...) {
        OG2Decoder::endAccess();
        throw;
    }
}

void OG2FileDecoder::endAccess()
{
    // The lock is given back whether or not the stream closes.
    try {
        closeUnlessKeptOpen();
    } catch (...) {
        OG2Decoder::endAccess();
        throw;
    }
    OG2Decoder::endAccess();
}

void OG2FileDecoder::seekTo(int64_t position, int32_t code)
{
    if (!stream_)
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    // Negative positions are refused without seeking; both failures throw the caller's code.
    if (position < 0 || stream_->seek(position, QV_SEEK_BEG) != 0)
        throw QVUtilException(code);
}

void OG2FileDecoder::readExact(void* buffer, int64_t n, int32_t code)
{
    if (!stream_)
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    // A stream read takes a 32-bit count: a larger size is read in pieces, never cut short.
    auto* to = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        const auto piece = uint32_t(std::min<int64_t>(n, INT32_MAX));
        // A short read throws at once, and the buffer may then hold part of the data.
        if (stream_->read(to, piece) != piece)
            throw QVUtilException(code);
        to += piece;
        n -= piece;
    }
}

uint32_t OG2FileDecoder::readU32(int32_t code)
{
    uint8_t bytes[4];
    readExact(bytes, 4, code);
    return uint32_t(loadBE(bytes, 4));
}

void OG2FileDecoder::readHeader()
{
    // After the magic come three version bytes and four 32-bit fields: bands, levels, width and
    // height.
    seekTo(0, OG2_STS_READ);
    uint8_t magic[4];
    readExact(magic, 4, OG2_STS_READ);
    if (std::memcmp(magic, kMagic, 4) != 0)
        throw QVUtilException(OG2_STS_MAGIC);
    readExact(version_, 3, OG2_STS_READ);
    checkVersion(version_);
    bands_ = readU32(OG2_STS_OPEN);
    levels_ = readU32(OG2_STS_OPEN);
    width_ = readU32(OG2_STS_OPEN);
    height_ = readU32(OG2_STS_OPEN);
    // Sizes up to INT32_MAX keep the int32_t corners in range. With 3 levels, the check that
    // follows asks for 10 four-byte table entries after the header.
    if (bands_ == 0 || bands_ > OG2_MAX_BANDS || levels_ > OG2_MAX_LEVELS || width_ == 0 || height_ == 0 ||
        width_ > uint32_t(INT32_MAX) || height_ > uint32_t(INT32_MAX))
        throw QVUtilException(OG2_STS_LAYOUT);
    // The subband table must lie in the file.
    if (OG2_HEADER_SIZE + 4 * (3 * int64_t(levels_) + 1) > length_)
        throw QVUtilException(OG2_STS_OPEN);
}

std::unique_ptr<OG2FileSubband> OG2FileDecoder::readSubbandHeader(uint32_t i)
{
    seekTo(0, OG2_STS_OPEN);
    seekTo(OG2_HEADER_SIZE + 4 * int64_t(i), OG2_STS_READ);
    const int64_t position = readU32(OG2_STS_OPEN);
    seekTo(position, OG2_STS_READ);
    uint8_t bytes[8];
    readExact(bytes, 2, OG2_STS_OPEN);
    if (bytes[0] != 0xFF || bytes[1] != OG2_MARKER_SUBBAND)
        throw QVUtilException(OG2_STS_MARKER);
    readExact(bytes + 2, 2, OG2_STS_OPEN);
    // After the FF marker come two signed bytes and a 32-bit block count; each block entry then
    // takes 4 bytes per band plus 16 for its corners.
    const uint32_t blocks = readU32(OG2_STS_OPEN);
    // Every block entry must lie in the file.
    const int64_t entryBytes = 4 * int64_t(bands_) + 16;
    // For 3 bands and 10 blocks the entries are 28 bytes each, so position + 8 + 280 must not pass
    // the end.
    if (position + 8 + int64_t(blocks) * entryBytes > length_)
        throw QVUtilException(OG2_STS_LAYOUT);
    return std::make_unique<OG2FileSubband>(int8_t(bytes[2]), int8_t(bytes[3]), blocks, position);
}

int64_t OG2FileDecoder::blockEntryPosition(uint32_t s, uint32_t k) const
{
    // For position 1000, 3 bands and k 2: 1000 + 8 + 2 x 28 = 1064.
    return fileSubband(s).position() + 8 + int64_t(k) * (4 * int64_t(bands_) + 16);
}

void OG2FileDecoder::allocateWorkBlock()
{
    workBlock_ = std::make_unique<OG2Block>();
    workBlock_->bands.resize(bands_);
    // Without the cache this block is reused for every read; symbol lists never exceed 256 bytes,
    // so reserving that once avoids regrowing.
    if (!blockCache_)
        for (OG2BandData& band : workBlock_->bands)
            band.symbols.reserve(256);
}

ImageRect OG2FileDecoder::readBlockRect(uint32_t s, uint32_t k)
{
    seekTo(blockEntryPosition(s, k) + 4 * int64_t(bands_), OG2_STS_READ);
    uint8_t bytes[16];
    readExact(bytes, 16, OG2_STS_OPEN);
    const int64_t x0 = loadBE(bytes, 4), y0 = loadBE(bytes + 4, 4);
    const int64_t x1 = loadBE(bytes + 8, 4), y1 = loadBE(bytes + 12, 4);
    // Corners are inclusive, must be ordered and must lie inside the subband: for width 25, x1 may
    // be at most 24.
    if (x0 > x1 || y0 > y1 || x1 >= subbandWidth(s) || y1 >= subbandHeight(s))
        throw QVUtilException(OG2_STS_LAYOUT);
    return ImageRect(int32_t(x0), int32_t(y0), 0, int32_t(x1), int32_t(y1), 0);
}

void OG2FileDecoder::readBlock(uint32_t s, uint32_t k)
{
    if (s >= subbands_.size() || k >= subbands_[s]->blockCount())
        throw QVUtilException(OG2_STS_LAYOUT);
    // Without the cache this overwrites the block returned by the previous getBlock.
    OG2Block& block = *workBlock_;
    block.index = k;
    seekTo(blockEntryPosition(s, k), OG2_STS_READ);
    std::vector<uint8_t> entry(size_t(4 * bands_ + 16));
    readExact(entry.data(), int64_t(entry.size()), OG2_STS_OPEN);
    const uint8_t* corners = entry.data() + 4 * bands_;
    const int64_t x0 = loadBE(corners, 4), y0 = loadBE(corners + 4, 4);
    const int64_t x1 = loadBE(corners + 8, 4), y1 = loadBE(corners + 12, 4);
    if (x0 > x1 || y0 > y1 || x1 >= subbandWidth(s) || y1 >= subbandHeight(s))
        throw QVUtilException(OG2_STS_LAYOUT);
    block.rect = ImageRect(int32_t(x0), int32_t(y0), 0, int32_t(x1), int32_t(y1), 0);
    for (uint32_t b = 0; b < bands_; ++b) {
        OG2BandData& band = block.bands[b];
        band.position = uint32_t(loadBE(entry.data() + 4 * b, 4));
        // A zero position marks an absent band; later steps skip it.
        band.present = band.position != 0;
        if (!band.present)
            continue;
        if (band.position >= length_)
            throw QVUtilException(OG2_STS_LAYOUT);
        readBandData(band, block);
    }
    computeChunkSizes(s, block);
}

void OG2FileDecoder::readBandData(OG2BandData& band, const OG2Block& block)
{
    seekTo(band.position, OG2_STS_READ);
    uint8_t marker[2];
    readExact(marker, 2, OG2_STS_OPEN);
    if (marker[0] != 0xFF || marker[1] != OG2_MARKER_BAND)
        throw QVUtilException(OG2_STS_MARKER);
    // The count bytes are followed by as many symbols as they add up to, then 12 bytes: the step's
    // 32 bits, copied unchanged, and the chunk width and height.
    readExact(band.counts, OG2_COUNT_LENGTHS, OG2_STS_READ);
    int symbolCount = 0;
    for (uint8_t count : band.counts) {
        // Counts above 127 would be read as negative into the symbol count.
        if (count > 127)
            throw QVUtilException(OG2_STS_HUFFMAN_TABLE);
        symbolCount += count;
    }
    // At most 256 symbols, the room that allocateWorkBlock reserves.
    if (symbolCount > 256)
        throw QVUtilException(OG2_STS_HUFFMAN_TABLE);
    band.symbols.resize(size_t(symbolCount));
    readExact(band.symbols.data(), symbolCount, OG2_STS_READ);
    uint8_t fields[12];
    readExact(fields, 12, OG2_STS_OPEN);
    const uint32_t stepBits = uint32_t(loadBE(fields, 4));
    std::memcpy(&band.step, &stepBits, 4);
    band.chunkWidth = int32_t(uint32_t(loadBE(fields + 4, 4)));
    band.chunkHeight = int32_t(uint32_t(loadBE(fields + 8, 4)));
    if (band.chunkWidth < 0 || band.chunkHeight < 0)
        throw QVUtilException(6001);
    if (band.chunkWidth == 0 || band.chunkHeight == 0)
        throw QVUtilException(OG2_STS_LAYOUT);
    // Checked against the bytes left before it is multiplied: 1 x 1 chunks over a crafted
    // 2^31 x 2^31 subband number 2^62.
    const int64_t count = block.chunkColumns(band) * block.chunkRows(band);
    const int64_t here = band.position + 30 + symbolCount;
    // The division keeps the test from overflowing: with 100 bytes left after here, at most 25
    // chunk positions are accepted.
    if (here > length_ || count > (length_ - here) / 4)
        throw QVUtilException(OG2_STS_LAYOUT);
    std::vector<uint8_t> bytes(size_t(4 * count));
    readExact(bytes.data(), int64_t(bytes.size()), OG2_STS_OPEN);
    band.chunkPositions.resize(size_t(count));
    for (int64_t i = 0; i < count; ++i)
        band.chunkPositions[size_t(i)] = uint32_t(loadBE(bytes.data() + 4 * i, 4));
}

int64_t OG2FileDecoder::dataEndAfter(uint32_t s, uint32_t k)
{
    const uint32_t blocks = subbands_[s]->blockCount();
    // A block whose bands are all absent holds no data: the end is the next data that exists.
    for (uint32_t next = k + 1; next < blocks; ++next) {
        seekTo(blockEntryPosition(s, next), OG2_STS_READ);
        for (uint32_t b = 0; b < bands_; ++b) {
            const uint32_t position = readU32(OG2_STS_OPEN);
            if (position != 0)
                return position;
        }
    }
    // Past the last block, the data ends at the next subband's header, else at the metadata, else
    // two bytes before the file's end.
    if (s + 1 < subbands_.size())
        return fileSubband(s + 1).position();
    return metadataPosition_ >= 0 ? metadataPosition_ : length_ - 2;
}

void OG2FileDecoder::computeChunkSizes(uint32_t s, OG2Block& block)
{
    // The end after the block's last present band is looked up at most once per block.
    int64_t blockEnd = -1;
    for (uint32_t b = 0; b < bands_; ++b) {
        OG2BandData& band = block.bands[b];
        if (!band.present)
            continue;
        const size_t n = band.chunkCount();
        band.chunkSizes.resize(n);
        int64_t end = -1;
        for (uint32_t next = b + 1; next < bands_ && end < 0; ++next)
            if (block.bands[next].present)
                end = block.bands[next].position;
        if (end < 0) {
            if (blockEnd < 0)
                blockEnd = dataEndAfter(s, block.index);
            end = blockEnd;
        }
        for (size_t i = 0; i < n; ++i) {
            const int64_t position = band.chunkPositions[i];
            // Each chunk ends where the next one begins, and the last ends at the next present
            // band or at the data end. Positions 100 and 140 with the next band at 200 give sizes
            // 40 and 60. A decreasing pair gives a negative size and is refused.
            const int64_t size = (i + 1 < n ? int64_t(band.chunkPositions[i + 1]) : end) - position;
            // A chunk holds at least its marker and is followed by two more bytes in the file.
            if (size < 2 || position + size + 2 > length_)
                throw QVUtilException(OG2_STS_LAYOUT);
            band.chunkSizes[i] = size;
        }
    }
}

OG2Block* OG2FileDecoder::getBlock(uint32_t s, uint32_t k)
{
    // Without the cache the work block is returned, and it is valid only until the next read.
    if (!blockCache_) {
        readBlock(s, k);
        return workBlock_.get();
    }
    // Every subband was made by readSubbandHeader, so the cast holds; at throws for an s past the
    // end.
    auto& subband = static_cast<OG2FileSubband&>(*subbands_.at(s));
    if (OG2Block* cached = subband.cachedBlock(k))
        return cached;
    readBlock(s, k);
    OG2Block* block = workBlock_.get();
    // The filled block moves into the cache, which keeps it for later calls, and a fresh work
    // block takes its place.
    subband.storeBlock(k, std::move(workBlock_));
    allocateWorkBlock();
    return block;
}

const uint8_t* OG2FileDecoder::readAt(int64_t position, int64_t n)
{
    if (position < 0 || n < 0 || position + n > length_)
        throw QVUtilException(OG2_STS_READ);
    // The buffer only grows, and the pointer is valid until the next readAt.
    if (readBuffer_.size() < size_t(n))
        readBuffer_.resize(size_t(n));
    seekTo(position, OG2_STS_READ);
    readExact(readBuffer_.data(), n, OG2_STS_READ);
    return readBuffer_.data();
}

void OG2FileDecoder::getLevelChunkSize(uint32_t group, int32_t& chunkWidth, int32_t& chunkHeight)
{
    chunkWidth = chunkHeight = 0;
    int64_t chosen = -1;
    if (group == 0) {
        chosen = 0;
    } else {
        // Group g tries subbands 3g, 3g - 1 and 3g - 2 in turn and takes the first with blocks, so
        // group 2 tries 6, 5, then 4.
        for (int64_t s = 3 * int64_t(group); s >= 3 * int64_t(group) - 2 && s >= 1; --s)
            if (s < int64_t(subbands_.size()) && subbands_[size_t(s)]->blockCount() > 0) {
                chosen = s;
                break;
            }
    }
    if (chosen < 0 || size_t(chosen) >= subbands_.size() || subbands_[size_t(chosen)]->blockCount() == 0)
        return;
    const OG2Block* block = getBlock(uint32_t(chosen), 0);
    // Band 0 of block 0 sets the answer; with no such block, or with band 0 absent, both stay 0.
    if (!block->bands.empty() && block->bands[0].present) {
        chunkWidth = block->bands[0].chunkWidth;
        chunkHeight = block->bands[0].chunkHeight;
    }
}

QVStream* OG2FileDecoder::duplicateStream() const
{
    if (!stream_)
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    QVStream* copy = stream_->duplicate();
    // Streams over memory are copied only while open.
    if (!copy && !stream_->isOpen() && stream_->open() == 0) {
        copy = stream_->duplicate();
        stream_->close();
    }
    if (!copy)
        throw QVUtilException(OG2_STS_OPEN);
    return copy;
}

std::unique_ptr<OG2Decoder> OG2FileDecoder::clone()
{
    // The new decoder reads the header again from its own stream and shares no cached blocks.
    return std::make_unique<OG2FileDecoder>(duplicateStream(), dither_, keepOpen_, blockCache_);
}

CountedPointer<OG2BlockIterator> OG2FileDecoder::makeBlockIterator(uint32_t subband, const ImageRect& rect)
{
    CountedPointer<OG2BlockIterator> iterator(new OG2SubbandBlockIterator(*this));
    iterator->start(subband, rect);
    return iterator;
}

void OG2SubbandBlockIterator::start(uint32_t subband, const ImageRect&)
{
    subband_ = subband;
    nextIndex_ = 0;
    count_ = decoder_.getSubband(subband).blockCount();
    // Once started, the iterator points at block 0; next runs through every block of the subband
    // in index order and leaves current_ null after the last.
    next();
}

void OG2SubbandBlockIterator::next()
{
    if (nextIndex_ >= count_) {
        current_ = nullptr;
        return;
    }
    // Without the cache, each step overwrites the block that current_ pointed to before.
    current_ = decoder_.getBlock(subband_, nextIndex_++);
}

} // namespace Quorvel
