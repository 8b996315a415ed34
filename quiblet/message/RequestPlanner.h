#pragma once
// The client side of the message-list protocol: the request list for exactly the tile and
// packet data a rectangle at a level needs and the tile cache lacks.
#include "image/ImageRect.h"
#include "support/QVStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class ImageReader;
class MessageList;
class OG2GridFileDecoder;
class OG2WaveletNode;
class TileCache;

// What planning needs of an image: its size and the block grid and packet size of every
// subband, as a schema describes them.
class RequestGrid {
public:
    virtual ~RequestGrid() = default;
    virtual int64_t width() const = 0;
    virtual int64_t height() const = 0;
    virtual int32_t bandCount() const = 0;
    virtual int32_t levelCount() const = 0;
    virtual uint32_t subbandCount() const = 0;
    // Empty for a subband without blocks.
    virtual const std::vector<uint32_t>& columnWidths(uint32_t subband) const = 0;
    virtual const std::vector<uint32_t>& rowHeights(uint32_t subband) const = 0;
    // Packet width and height of a level (0 the low-pass band).
    virtual void packetSize(uint32_t level, int64_t& width, int64_t& height) const = 0;
};

// The grid a schema message list describes. False when it holds no usable image description.
class SchemaRequestGrid : public RequestGrid {
public:
    bool assign(const MessageList& schema);

    int64_t width() const override { return width_; }
    int64_t height() const override { return height_; }
    int32_t bandCount() const override { return bands_; }
    int32_t levelCount() const override { return levels_; }
    uint32_t subbandCount() const override { return uint32_t(columns_.size()); }
    const std::vector<uint32_t>& columnWidths(uint32_t subband) const override { return columns_[subband]; }
    const std::vector<uint32_t>& rowHeights(uint32_t subband) const override { return rows_[subband]; }
    void packetSize(uint32_t level, int64_t& width, int64_t& height) const override;

private:
    int64_t width_ = 0, height_ = 0;
    int32_t bands_ = 0, levels_ = 0;
    std::vector<std::vector<uint32_t>> columns_, rows_;
    std::vector<std::pair<uint32_t, uint32_t>> packets_;
};

// The grid of an older-generation file read through its grid decoder.
class DecoderRequestGrid : public RequestGrid {
public:
    explicit DecoderRequestGrid(OG2GridFileDecoder& decoder);

    int64_t width() const override;
    int64_t height() const override;
    int32_t bandCount() const override;
    int32_t levelCount() const override;
    uint32_t subbandCount() const override { return uint32_t(columns_.size()); }
    const std::vector<uint32_t>& columnWidths(uint32_t subband) const override { return columns_[subband]; }
    const std::vector<uint32_t>& rowHeights(uint32_t subband) const override { return rows_[subband]; }
    void packetSize(uint32_t level, int64_t& width, int64_t& height) const override;

private:
    OG2GridFileDecoder& decoder_;
    std::vector<std::vector<uint32_t>> columns_, rows_;
};

// The resolution level whose packet size subband s uses (0 the low-pass band).
uint32_t subbandLevel(uint32_t subband);

// One packet of a block, relative to the block.
struct PacketCell {
    uint32_t reserved = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;
};

// The packets of a block of that size, row by row, clipped at the right and bottom edges.
std::vector<PacketCell> buildPacketGrid(uint32_t count, int64_t packetWidth, int64_t packetHeight, const ImageRect& block);

OG2WaveletNode* firstLeaf(OG2WaveletNode* node);
// The next child in the parent's order [0][0], [1][0], [0][1], [1][1]; null after the last.
OG2WaveletNode* nextSibling(OG2WaveletNode* node);

// Writes the request list for the rectangle at the level: 0, 32005 when it misses the image,
// 32006 when the cache holds everything it needs (nothing written), 32007 for a failure while
// planning, 32008 when the list cannot be written. Throws 6002 for a negative image size.
int planRegionRequest(QVStream& out, const RequestGrid& grid, TileCache& cache, const ImageRect& rect, int level);
// The same for a reader whose decoder is an older-generation grid decoder (32007 otherwise).
int planRegionRequest(QVStream& out, ImageReader& reader, TileCache& cache, const ImageRect& rect, int level);

// 0 or 32008.
int walkRequestTree(QVStream& out, const RequestGrid& grid, TileCache& cache, OG2WaveletNode* root);

} // namespace Quorvel
