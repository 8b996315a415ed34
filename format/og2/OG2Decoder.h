#pragma once
// The decoders of older-generation files: they read the header and the subband table when they
// are made, each block's entry and band data when it is asked for, and decide how the stream is
// held between accesses and whether read blocks are kept.
#include "image/ImageRect.h"
#include "support/CountedPointer.h"
#include "support/QVMutex.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class QVStream;

// Layout constants of the file.
constexpr uint8_t OG2_MARKER_TABLE_END = 0xD0;
constexpr uint8_t OG2_MARKER_METADATA = 0xD1;
constexpr uint8_t OG2_MARKER_SUBBAND = 0xAC;
constexpr uint8_t OG2_MARKER_BAND = 0xAA;
constexpr int64_t OG2_HEADER_SIZE = 23;   // magic, version, band and level counts, width, height
constexpr int OG2_COUNT_LENGTHS = 16;
// Levels beyond these make sizes that no file can hold.
constexpr uint32_t OG2_MAX_LEVELS = 31;
constexpr uint32_t OG2_MAX_BANDS = 16;

// One band of one block: its Huffman code, quantisation step and chunks.
struct OG2BandData {
    bool present = false;
    uint32_t position = 0;
    uint8_t counts[OG2_COUNT_LENGTHS] = {};
    std::vector<uint8_t> symbols;
    float step = 0.0f;
    int32_t chunkWidth = 0;
    int32_t chunkHeight = 0;
    std::vector<uint32_t> chunkPositions;
    std::vector<int64_t> chunkSizes;   // bytes of each chunk, its marker included

    size_t chunkCount() const { return chunkPositions.size(); }
};

// A block entry with the data of its bands.
struct OG2Block {
    uint32_t index = 0;
    ImageRect rect;   // inclusive, in the subband's grid
    std::vector<OG2BandData> bands;

    int64_t width() const { return rect.width(); }
    int64_t height() const { return rect.height(); }
    // Chunks across the block for a band.
    int64_t chunkColumns(const OG2BandData& band) const { return (width() + band.chunkWidth - 1) / band.chunkWidth; }
    int64_t chunkRows(const OG2BandData& band) const { return (height() + band.chunkHeight - 1) / band.chunkHeight; }
};

class OG2Subband {
public:
    OG2Subband(int8_t phaseX, int8_t phaseY, uint32_t blockCount)
        : phaseX_(phaseX), phaseY_(phaseY), blockCount_(blockCount)
    {
    }
    virtual ~OG2Subband() = default;

    // The dither phases, used as unsigned bytes.
    uint8_t phaseX() const { return uint8_t(phaseX_); }
    uint8_t phaseY() const { return uint8_t(phaseY_); }
    uint32_t blockCount() const { return blockCount_; }

private:
    int8_t phaseX_;
    int8_t phaseY_;
    uint32_t blockCount_;
};

class OG2FileSubband : public OG2Subband {
public:
    OG2FileSubband(int8_t phaseX, int8_t phaseY, uint32_t blockCount, int64_t position)
        : OG2Subband(phaseX, phaseY, blockCount), position_(position)
    {
    }
    int64_t position() const { return position_; }

    OG2Block* cachedBlock(uint32_t k) const { return k < cache_.size() ? cache_[k].get() : nullptr; }
    // Takes the block.
    void storeBlock(uint32_t k, std::unique_ptr<OG2Block> block);

private:
    int64_t position_;
    std::vector<std::unique_ptr<OG2Block>> cache_;
};

class OG2BlockIterator {
public:
    virtual ~OG2BlockIterator() = default;
    // Null when exhausted or not started.
    OG2Block* current() const { return current_; }
    virtual void start(uint32_t subband, const ImageRect& rect) = 0;
    virtual void next() = 0;

protected:
    OG2Block* current_ = nullptr;
};

class OG2Decoder {
public:
    OG2Decoder();
    virtual ~OG2Decoder();
    OG2Decoder(const OG2Decoder&) = delete;
    OG2Decoder& operator=(const OG2Decoder&) = delete;

    virtual bool isLockingEnabled() const { return locking_; }
    virtual void beginAccess();
    virtual void endAccess();
    virtual void lock();
    virtual void unlock();
    virtual CountedPointer<OG2BlockIterator> makeBlockIterator(uint32_t subband, const ImageRect& rect) = 0;
    virtual std::unique_ptr<OG2Decoder> clone() = 0;
    virtual bool isDitherAllowed() const { return dither_; }
    // n bytes of the file at a position, borrowed until the next call.
    virtual const uint8_t* readAt(int64_t position, int64_t n) = 0;

    // Chunk i of a band: its size plus the two bytes of the marker after it.
    const uint8_t* readChunk(const OG2BandData& band, size_t i)
    {
        return readAt(band.chunkPositions[i], band.chunkSizes[i] + 2);
    }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t levelCount() const { return levels_; }
    uint32_t bandCount() const { return bands_; }
    void getVersion(uint8_t out[3]) const;
    // Throws 8002 unless the version bytes are 0.x.y or 1.0.y.
    static void checkVersion(const uint8_t version[3]);
    uint32_t getSubbandCount() const { return uint32_t(subbands_.size()); }
    const OG2Subband& getSubband(uint32_t i) const { return *subbands_.at(i); }
    // The size of subband s's grid.
    int64_t subbandWidth(uint32_t s) const;
    int64_t subbandHeight(uint32_t s) const;

protected:
    bool dither_ = true;
    bool locking_ = false;
    uint32_t width_ = 0, height_ = 0, levels_ = 0, bands_ = 0;
    uint8_t version_[3] = {};
    std::unique_ptr<OG2Block> workBlock_;
    std::vector<std::unique_ptr<OG2Subband>> subbands_;
    QVMutex mutex_;
};

// Holds a decoder's access open for a scope; ends it however the scope is left.
class OG2AccessScope {
public:
    explicit OG2AccessScope(OG2Decoder& decoder) : decoder_(decoder) { decoder_.beginAccess(); }
    ~OG2AccessScope() noexcept(false) { decoder_.endAccess(); }

private:
    OG2Decoder& decoder_;
};

// Reads a file through its own stream (a duplicate the caller hands over).
class OG2FileDecoder : public OG2Decoder {
public:
    // Takes the stream. Throws 3001 without one, 8030 when it cannot be opened, and the
    // statuses of the header and subband reads.
    OG2FileDecoder(QVStream* stream, bool ditherAllowed, bool keepOpen, bool blockCache);
    ~OG2FileDecoder() override;

    void beginAccess() override;
    void endAccess() override;
    CountedPointer<OG2BlockIterator> makeBlockIterator(uint32_t subband, const ImageRect& rect) override;
    std::unique_ptr<OG2Decoder> clone() override;
    const uint8_t* readAt(int64_t position, int64_t n) override;

    // Borrowed: valid until the next getBlock without the block cache, for the decoder's
    // lifetime with it.
    OG2Block* getBlock(uint32_t subband, uint32_t k);
    // Chunk width and height of subband group g (0 the low-pass band); (0, 0) without blocks.
    void getLevelChunkSize(uint32_t group, int32_t& chunkWidth, int32_t& chunkHeight);

    bool keepsStreamOpen() const { return keepOpen_; }
    bool usesBlockCache() const { return blockCache_; }
    int64_t streamLength() const { return length_; }
    int64_t metadataPosition() const { return metadataPosition_; }
    int64_t blockEntryPosition(uint32_t s, uint32_t k) const;

protected:
    // For subclasses that read more after the subbands.
    OG2FileDecoder(QVStream* stream, bool ditherAllowed, bool keepOpen, bool blockCache, bool deferClose);
    void ensureOpen();
    void closeUnlessKeptOpen();
    QVStream* stream() const { return stream_.get(); }
    QVStream* duplicateStream() const;
    void seekTo(int64_t position, int32_t code);
    void readExact(void* buffer, int64_t n, int32_t code);
    uint32_t readU32(int32_t code);
    const OG2FileSubband& fileSubband(uint32_t s) const
    {
        return static_cast<const OG2FileSubband&>(*subbands_[s]);
    }
    // Reads the four corners of block k's entry and checks them against the subband.
    ImageRect readBlockRect(uint32_t s, uint32_t k);

private:
    void construct(bool deferClose);
    void readHeader();
    std::unique_ptr<OG2FileSubband> readSubbandHeader(uint32_t i);
    void readBlock(uint32_t s, uint32_t k);
    void readBandData(OG2BandData& band, const OG2Block& block);
    void computeChunkSizes(uint32_t s, OG2Block& block);
    // Where the data after block k of subband s ends: the next present band data, the next
    // subband's header, the metadata block or the end of the file.
    int64_t dataEndAfter(uint32_t s, uint32_t k);
    void allocateWorkBlock();

    CountedPointer<QVStream> stream_;
    bool keepOpen_;
    bool blockCache_;
    int64_t length_ = 0;
    int64_t metadataPosition_ = -1;   // after a valid FF D0; -1 otherwise
    std::vector<uint8_t> readBuffer_;
};

class OG2SubbandBlockIterator : public OG2BlockIterator {
public:
    explicit OG2SubbandBlockIterator(OG2FileDecoder& decoder) : decoder_(decoder) {}
    void start(uint32_t subband, const ImageRect& rect) override;
    void next() override;

private:
    OG2FileDecoder& decoder_;
    uint32_t subband_ = 0;
    uint32_t nextIndex_ = 0;
    uint32_t count_ = 0;
};

} // namespace Quorvel
