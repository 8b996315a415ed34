#pragma once
// An older-generation image that a client rebuilds from a schema message list: the description,
// metadata and block grids come from the schema, the coded blocks and their chunks from the
// tile cache that answers fill. A region decode over it finds exactly the blocks that have
// arrived; a chunk that has not arrived decodes as zeros, so a region shows the quality held.
#include "format/og2/OG2Decoder.h"
#include "quiblet/message/RequestPlanner.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Quorvel {

class CachedPacket;
class ImageInfoMessage;
class LevelGridMessage;
class CachedValue;
class MessageList;
class MetadataDatabase;
class TileCache;

// The block grid of one subband as its level-grid message describes it.
class QuibletSubband : public OG2Subband {
public:
    QuibletSubband(int8_t phaseX, int8_t phaseY, std::vector<uint32_t> columnWidths, std::vector<uint32_t> rowHeights);

    uint32_t columnCount() const { return uint32_t(columnWidths_.size()); }
    uint32_t rowCount() const { return uint32_t(rowHeights_.size()); }
    const std::vector<uint32_t>& columnWidths() const { return columnWidths_; }
    const std::vector<uint32_t>& rowHeights() const { return rowHeights_; }
    // Block n lies in row n / columns and column n mod columns, after the columns and rows
    // before it (inclusive ends; empty for a column or row of size 0).
    ImageRect blockRect(uint32_t n) const;
    // The columns (rows) that meet [from, to]: first > last when none.
    void columnsMeeting(int64_t from, int64_t to, uint32_t& first, uint32_t& last) const;
    void rowsMeeting(int64_t from, int64_t to, uint32_t& first, uint32_t& last) const;

private:
    std::vector<uint32_t> columnWidths_, rowHeights_;
    std::vector<int64_t> columnStarts_, rowStarts_;   // one more than the sizes: the ends
};

// The image's one work block: what getBlock last found.
struct QuibletBlock : OG2Block {
    uint32_t subband = 0;
    int64_t chunkWidth = 0, chunkHeight = 0;
    uint32_t chunkCount = 0;
};

class QuibletDocumentImage : public OG2Decoder {
public:
    // From the schema's messages in order: type 3 describes the image (once, first), type 4
    // brings the metadata, type 5 the grid of one subband (at most once each). Throws 8002 for
    // refused version bytes, 8004 for a description the list cannot justify (repeated or
    // missing, a grid before it or for a subband it lacks, grids whose blocks or chunks no key
    // can name, a zero chunk size under blocks), 3001 without metadata.
    QuibletDocumentImage(const MessageList& list, TileCache& cache);
    ~QuibletDocumentImage() override;

    CountedPointer<OG2BlockIterator> makeBlockIterator(uint32_t subband, const ImageRect& rect) override;
    // An image of its own over the same description and tile cache, which the caller owns.
    std::unique_ptr<OG2Decoder> clone() override;
    // Chunk bytes of the work block: positions are handles that getBlock hands out.
    const uint8_t* readAt(int64_t position, int64_t n) override;

    // The work block filled with block n of subband s when the cache holds its tile and the
    // tile has bands; null otherwise. Valid until the next call.
    OG2Block* getBlock(uint32_t subband, uint32_t block);
    bool isWorkBlock(const OG2Block* block) const { return block == &workBlock_; }
    const QuibletBlock& workBlock() const { return workBlock_; }
    // The value stored under the packet key, recency untouched; null when absent.
    CachedValue* findRecord(uint32_t subband, uint32_t block, uint32_t chunk);
    // Band b's bytes of chunk c of the work block; false when the cache holds none.
    bool chunkData(uint32_t band, uint32_t chunk, const uint8_t*& data, size_t& length);
    std::pair<uint32_t, uint32_t> levelChunkSize(uint32_t level) const { return chunkTable_.at(level); }
    // Throws 3001 when no metadata arrived.
    const MetadataDatabase& metadata() const;
    const CountedPointer<MetadataDatabase>& metadataPointer() const { return metadata_; }
    const QuibletSubband& subband(uint32_t s) const { return static_cast<const QuibletSubband&>(getSubband(s)); }
    TileCache& tileCache() const { return cache_; }
    // The grid that request planning walks: the same as the image's.
    const RequestGrid& requestGrid() const { return grid_; }

private:
    class Grid : public RequestGrid {
    public:
        explicit Grid(const QuibletDocumentImage& image) : image_(image) {}
        int64_t width() const override { return image_.width(); }
        int64_t height() const override { return image_.height(); }
        int32_t bandCount() const override { return int32_t(image_.bandCount()); }
        int32_t levelCount() const override { return int32_t(image_.levelCount()); }
        uint32_t subbandCount() const override { return image_.getSubbandCount(); }
        const std::vector<uint32_t>& columnWidths(uint32_t s) const override { return image_.subband(s).columnWidths(); }
        const std::vector<uint32_t>& rowHeights(uint32_t s) const override { return image_.subband(s).rowHeights(); }
        void packetSize(uint32_t level, int64_t& width, int64_t& height) const override;

    private:
        const QuibletDocumentImage& image_;
    };

    struct Slice {
        const uint8_t* data;
        size_t length;
    };

    QuibletDocumentImage(const QuibletDocumentImage& other, TileCache& cache);
    void describe(const ImageInfoMessage& info);
    void addGrid(const LevelGridMessage& grid);
    CachedPacket* packetOf(uint32_t subband, uint32_t block, uint32_t chunk);

    TileCache& cache_;
    CountedPointer<MetadataDatabase> metadata_;
    std::vector<std::pair<uint32_t, uint32_t>> chunkTable_;
    QuibletBlock workBlock_;
    std::vector<Slice> slices_;   // band x chunk count of the work block
    Grid grid_{*this};
};

} // namespace Quorvel
