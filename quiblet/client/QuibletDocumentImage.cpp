/*
 * Rebuilds an older-generation coded image for the region decoder from a schema message list and a
 * tile cache. The constructor reads the description, the metadata and one block grid per subband,
 * checking that every block and chunk index fits a 16-bit tile key. The block iterator walks the
 * blocks a rectangle meets and asks getBlock for each one. getBlock fills the single work block
 * from the cached tile and its chunk packets, and publishes the chunk bytes as slices whose
 * indices readAt takes as positions. The iterator and chunkData both rely on the work block that
 * the last getBlock call filled.
 */
#include "quiblet/client/QuibletDocumentImage.h"

#include "format/og2/OG2Huffman.h"
#include "format/og2/OG2Status.h"
#include "quiblet/message/MessageList.h"
#include "quiblet/message/TileCache.h"
#include "support/MetadataDatabase.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <climits>

namespace Quorvel {

namespace {

// Tile keys name blocks and chunks with 16 bits; 0xFFFF names a whole tile.
constexpr uint64_t kMaxBlocksPerSubband = 0x10000;
// Chunk indices must stay below the whole-tile value, so a block may hold at most that many
// chunks.
constexpr uint64_t kMaxChunksPerBlock = TileKey::kWholeTile;

// A chunk that has not arrived: its marker and the next one, which the decoder reads as a
// chunk without data.
constexpr uint8_t kAbsentChunk[4] = {OG2_MARKER_PREFIX, OG2_MARKER_CHUNK, OG2_MARKER_PREFIX, OG2_MARKER_CHUNK};
// Only the first two bytes count as the chunk's size; the second marker pair matches the two bytes
// an arrived chunk carries after its data.
constexpr int64_t kAbsentChunkSize = 2;

// Prefix sums: starts[i] is where interval i begins and the last entry is the total, so sizes {4,
// 4, 4} give {0, 4, 8, 12}.
std::vector<int64_t> startsOf(const std::vector<uint32_t>& sizes)
{
    std::vector<int64_t> starts(sizes.size() + 1, 0);
    for (size_t i = 0; i < sizes.size(); ++i)
        starts[i + 1] = starts[i] + sizes[i];
    return starts;
}

// The intervals [starts[i], starts[i + 1]) that meet [from, to].
void intervalsMeeting(const std::vector<int64_t>& starts, int64_t from, int64_t to, uint32_t& first, uint32_t& last)
{
    // first is the first interval ending after from, and end counts the intervals starting at or
    // before to. With starts {0, 4, 8, 12}, from 5 and to 9, first is 1 because interval 1 ends at
    // 8, end is 3, and last is 2.
    const size_t count = starts.size() - 1;
    first = uint32_t(std::upper_bound(starts.begin() + 1, starts.end(), from) - (starts.begin() + 1));
    const size_t end = size_t(std::upper_bound(starts.begin(), starts.end() - 1, to) - starts.begin());
    last = uint32_t(std::min(end, count)) - 1;
    // When to lies before 0, or from lies at or past the total, the pair 1, 0 marks no intervals.
    if (end == 0 || first >= count) {
        first = 1;
        last = 0;
    }
}

// Rounds up for positive operands: ceilDiv(100, 32) is 4.
int64_t ceilDiv(int64_t a, int64_t b)
{
    return (a + b - 1) / b;
}

// Yields the blocks of one subband that meet a rectangle and whose tiles the cache holds, in
// block-number order.
class QuibletBlockIterator : public OG2BlockIterator {
public:
    explicit QuibletBlockIterator(QuibletDocumentImage& image) : image_(image) {}

    void start(uint32_t subband, const ImageRect& rect) override
    {
        // Any early return leaves row_ 1 past lastRow_ 0, so next finds nothing.
        current_ = nullptr;
        subband_ = subband;
        row_ = 1;
        lastRow_ = 0;
        if (subband >= image_.getSubbandCount() || rect.isEmpty())
            return;
        const QuibletSubband& s = image_.subband(subband);
        if (s.blockCount() == 0)
            return;
        s.columnsMeeting(rect.x0, rect.x1, firstColumn_, lastColumn_);
        s.rowsMeeting(rect.y0, rect.y1, row_, lastRow_);
        // No column meets the rectangle, so the rows are emptied to keep next from walking them.
        if (firstColumn_ > lastColumn_)
            row_ = 1, lastRow_ = 0;
        column_ = firstColumn_;
        columns_ = s.columnCount();
        next();
    }

    void next() override
    {
        current_ = nullptr;
        // Blocks are walked row by row, from the first column to the last. The block number is
        // taken before advancing, so a block whose tile is absent (getBlock gives null) is skipped
        // and the loop tries the next one. Each found block is the image's work block, so moving
        // on overwrites the one before.
        while (!current_ && row_ <= lastRow_) {
            const uint32_t n = row_ * columns_ + column_;
            if (column_ == lastColumn_) {
                column_ = firstColumn_;
                ++row_;
            } else {
                ++column_;
            }
            current_ = image_.getBlock(subband_, n);
        }
    }

private:
    QuibletDocumentImage& image_;
    uint32_t subband_ = 0, columns_ = 0;
    uint32_t firstColumn_ = 0, lastColumn_ = 0, column_ = 0;
    uint32_t row_ = 1, lastRow_ = 0;
};

} // namespace

QuibletSubband::QuibletSubband(int8_t phaseX, int8_t phaseY, std::vector<uint32_t> columnWidths,
                               std::vector<uint32_t> rowHeights)
    : OG2Subband(phaseX, phaseY, uint32_t(columnWidths.size() * rowHeights.size())),
      columnWidths_(std::move(columnWidths)), rowHeights_(std::move(rowHeights)),
      columnStarts_(startsOf(columnWidths_)), rowStarts_(startsOf(rowHeights_))
{
    // With no columns or no rows there are no blocks; clearing both sets columnCount and rowCount
    // to zero together and leaves each starts vector as a single 0.
    if (blockCount() == 0) {
        columnWidths_.clear();
        rowHeights_.clear();
        columnStarts_.assign(1, 0);
        rowStarts_.assign(1, 0);
    }
}

ImageRect QuibletSubband::blockRect(uint32_t n) const
{
    // Ends are inclusive. With column widths {4, 4} and one row of height 3, block 1 spans x 4..7
    // and y 0..2. A zero-sized column or row gives an end below its start, which normalizeEmpty
    // turns into an empty rect.
    const uint32_t row = n / columnCount(), column = n % columnCount();
    ImageRect rect{int32_t(columnStarts_[column]), int32_t(rowStarts_[row]), 0,
                   int32_t(columnStarts_[column + 1] - 1), int32_t(rowStarts_[row + 1] - 1), 0};
    return rect.normalizeEmpty();
}

void QuibletSubband::columnsMeeting(int64_t from, int64_t to, uint32_t& first, uint32_t& last) const
{
    intervalsMeeting(columnStarts_, from, to, first, last);
}

void QuibletSubband::rowsMeeting(int64_t from, int64_t to, uint32_t& first, uint32_t& last) const
{
    intervalsMeeting(rowStarts_, from, to, first, last);
}

void QuibletDocumentImage::Grid::packetSize(uint32_t level, int64_t& width, int64_t& height) const
{
    // A level past the chunk table has a packet size of 0 by 0.
    width = height = 0;
    if (level < image_.chunkTable_.size()) {
        width = image_.chunkTable_[level].first;
        height = image_.chunkTable_[level].second;
    }
}

QuibletDocumentImage::QuibletDocumentImage(const MessageList& list, TileCache& cache) : cache_(cache)
{
    locking_ = true;
    bool described = false;
    // Messages are taken in order. Metadata may come anywhere, and a later metadata message
    // replaces an earlier one.
    for (const auto& message : list) {
        switch (message->type()) {
        case MSG_IMAGE_INFO:
            // A second description would resize what the first one's grids were checked against.
            if (described)
                throw QVUtilException(OG2_STS_LAYOUT);
            describe(static_cast<const ImageInfoMessage&>(*message));
            described = true;
            break;
        case MSG_METADATA: {
            CountedPointer<MetadataDatabase> database = static_cast<const MetadataMessage&>(*message).database();
            if (!database)
                throw QVUtilException(QV_STS_OUT_OF_MEMORY);
            metadata_ = database;
            // Dithering stays on unless the metadata holds the IMAGE::NO_DITHER key.
            dither_ = !metadata_->contains("IMAGE::NO_DITHER");
            break;
        }
        case MSG_LEVEL_GRID:
            // Grid sizes are checked against the description's chunk table, so a grid that comes
            // before the description is refused.
            if (!described)
                throw QVUtilException(OG2_STS_LAYOUT);
            addGrid(static_cast<const LevelGridMessage&>(*message));
            break;
        default: break;
        }
    }
    if (!described)
        throw QVUtilException(OG2_STS_LAYOUT);
    if (!metadata_)
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    // A subband the list gave no grid has no blocks.
    for (auto& s : subbands_)
        if (!s)
            s = std::make_unique<QuibletSubband>(0, 0, std::vector<uint32_t>(), std::vector<uint32_t>());
    // The work block gets one band entry per image band; getBlock fills them only from tiles with
    // exactly that many bands.
    workBlock_.bands.resize(bands_);
}

QuibletDocumentImage::QuibletDocumentImage(const QuibletDocumentImage& other, TileCache& cache)
    : cache_(cache), metadata_(other.metadata_), chunkTable_(other.chunkTable_)
{
    locking_ = other.locking_;
    dither_ = other.dither_;
    width_ = other.width_;
    height_ = other.height_;
    levels_ = other.levels_;
    bands_ = other.bands_;
    std::copy(std::begin(other.version_), std::end(other.version_), version_);
    for (const auto& s : other.subbands_)
        subbands_.push_back(std::make_unique<QuibletSubband>(static_cast<const QuibletSubband&>(*s)));
    workBlock_.bands.resize(bands_);
}

QuibletDocumentImage::~QuibletDocumentImage() = default;

void QuibletDocumentImage::describe(const ImageInfoMessage& info)
{
    checkVersion(info.version);
    // All checks come before any assignment. packetSizes must hold levelCount + 1 entries, indexed
    // by level 0 through levelCount.
    if (info.bandCount == 0 || info.bandCount > OG2_MAX_BANDS || info.levelCount > OG2_MAX_LEVELS ||
        info.width == 0 || info.height == 0 || info.width > uint32_t(INT32_MAX) ||
        info.height > uint32_t(INT32_MAX) || info.packetSizes.size() != size_t(info.levelCount) + 1)
        throw QVUtilException(OG2_STS_LAYOUT);
    width_ = info.width;
    height_ = info.height;
    bands_ = info.bandCount;
    levels_ = info.levelCount;
    std::copy(std::begin(info.version), std::end(info.version), version_);
    chunkTable_ = info.packetSizes;
    subbands_.clear();
    // Three subbands per level plus one: two levels give seven subband slots, each empty until its
    // grid arrives.
    subbands_.resize(3 * size_t(levels_) + 1);
}

void QuibletDocumentImage::addGrid(const LevelGridMessage& grid)
{
    // A subband out of range, or a second grid for the same subband, is refused.
    if (grid.subband >= subbands_.size() || subbands_[grid.subband])
        throw QVUtilException(OG2_STS_LAYOUT);
    const uint64_t blocks = uint64_t(grid.columnWidths.size()) * grid.rowHeights.size();
    // A grid with no columns or no rows skips these checks and yields an empty subband.
    if (blocks > 0) {
        const auto sum = [](const std::vector<uint32_t>& sizes) {
            uint64_t total = 0;
            for (uint32_t v : sizes)
                total += v;
            return total;
        };
        const std::pair<uint32_t, uint32_t> chunk = chunkTable_[subbandLevel(grid.subband)];
        // The block count must fit a 16-bit block index, each axis total must fit int32
        // coordinates, and both chunk sizes must be nonzero before they are divided by.
        if (blocks > kMaxBlocksPerSubband || sum(grid.columnWidths) > uint64_t(INT32_MAX) ||
            sum(grid.rowHeights) > uint64_t(INT32_MAX) || chunk.first == 0 || chunk.second == 0)
            throw QVUtilException(OG2_STS_LAYOUT);
        const int64_t widest = *std::max_element(grid.columnWidths.begin(), grid.columnWidths.end());
        const int64_t tallest = *std::max_element(grid.rowHeights.begin(), grid.rowHeights.end());
        // The largest block decides the chunk count: widest 100 and tallest 50 with 32 by 32
        // chunks give 4 × 2 = 8 chunks, which must stay within the key's chunk range.
        if (uint64_t(ceilDiv(widest, chunk.first)) * uint64_t(ceilDiv(tallest, chunk.second)) > kMaxChunksPerBlock)
            throw QVUtilException(OG2_STS_LAYOUT);
    }
    // The size pair carries the subband's dither phases, sign-extended by the server.
    subbands_[grid.subband] = std::make_unique<QuibletSubband>(int8_t(grid.size[0]), int8_t(grid.size[1]),
                                                              grid.columnWidths, grid.rowHeights);
}

CountedPointer<OG2BlockIterator> QuibletDocumentImage::makeBlockIterator(uint32_t subband, const ImageRect& rect)
{
    CountedPointer<OG2BlockIterator> iterator(new QuibletBlockIterator(*this));
    iterator->start(subband, rect);
    return iterator;
}

std::unique_ptr<OG2Decoder> QuibletDocumentImage::clone()
{
    return std::unique_ptr<OG2Decoder>(new QuibletDocumentImage(*this, cache_));
}

const uint8_t* QuibletDocumentImage::readAt(int64_t position, int64_t n)
{
    // Positions are slice handles, not byte offsets; n may not exceed that slice's length, and the
    // pointer returned is the slice's first byte.
    if (position < 0 || uint64_t(position) >= slices_.size() || n < 0 ||
        uint64_t(n) > slices_[size_t(position)].length)
        throw QVUtilException(OG2_STS_READ);
    return slices_[size_t(position)].data;
}

CachedValue* QuibletDocumentImage::findRecord(uint32_t subband, uint32_t block, uint32_t chunk)
{
    // An index a 16-bit key cannot hold gives null rather than a truncated key that would name
    // another record.
    if (subband > 0xFFFF || block > 0xFFFF || chunk >= TileKey::kWholeTile)
        return nullptr;
    return cache_.find(TileKey(uint16_t(subband), uint16_t(block), uint16_t(chunk)));
}

CachedPacket* QuibletDocumentImage::packetOf(uint32_t subband, uint32_t block, uint32_t chunk)
{
    return dynamic_cast<CachedPacket*>(findRecord(subband, block, chunk));
}

OG2Block* QuibletDocumentImage::getBlock(uint32_t s, uint32_t n)
{
    if (s >= getSubbandCount() || n >= getSubband(s).blockCount())
        return nullptr;
    // Unlike findRecord, this lookup touches the tile's recency.
    auto* tile = dynamic_cast<CachedTile*>(cache_.findAndTouch(TileKey(uint16_t(s), uint16_t(n))));
    // The tile's band count must equal the image's, since every band below bands_ is read from it.
    if (!tile || tile->hasNoBands() || tile->bands.size() != bands_)
        return nullptr;
    const ImageRect rect = subband(s).blockRect(n);
    if (rect.isEmpty())
        return nullptr;

    const std::pair<uint32_t, uint32_t> chunk = chunkTable_[subbandLevel(s)];
    QuibletBlock& block = workBlock_;
    block.index = n;
    block.rect = rect;
    block.subband = s;
    block.chunkWidth = chunk.first;
    block.chunkHeight = chunk.second;
    // Example: a 100 by 50 block with 32 by 32 chunks has 4 × 2 = 8 chunks.
    block.chunkCount = uint32_t(ceilDiv(rect.width(), chunk.first) * ceilDiv(rect.height(), chunk.second));
    const uint32_t chunks = block.chunkCount;

    std::vector<CachedPacket*> packets(chunks);
    for (uint32_t i = 0; i < chunks; ++i)
        packets[i] = packetOf(s, n, i);
    // Every slot starts as the absent chunk. Handle b × chunks + i is band b's chunk i, so with 3
    // bands and 8 chunks, band 2's chunk 5 is handle 21.
    slices_.assign(size_t(bands_) * chunks, Slice{kAbsentChunk, sizeof kAbsentChunk});
    for (uint32_t b = 0; b < bands_; ++b) {
        const CachedTileBand& entry = tile->bands[b];
        OG2BandData& band = block.bands[b];
        band.present = !entry.empty;
        std::copy(std::begin(entry.header), std::end(entry.header), band.counts);
        band.symbols = entry.data;
        band.step = entry.value;
        band.chunkWidth = int32_t(chunk.first);
        band.chunkHeight = int32_t(chunk.second);
        band.chunkPositions.resize(chunks);
        band.chunkSizes.resize(chunks);
        for (uint32_t i = 0; i < chunks; ++i) {
            const size_t handle = size_t(b) * chunks + i;
            band.chunkPositions[i] = uint32_t(handle);
            band.chunkSizes[i] = kAbsentChunkSize;
            // A missing packet, a packet with fewer bands, or an empty band keeps the absent
            // chunk.
            if (packets[i] && b < packets[i]->bands.size() && !packets[i]->bands[b].empty()) {
                const std::vector<uint8_t>& bytes = packets[i]->bands[b];
                // The bytes hold the chunk and the two marker bytes after it.
                slices_[handle] = Slice{bytes.data(), bytes.size()};
                band.chunkSizes[i] = int64_t(bytes.size()) - 2;
            }
        }
    }
    return &block;
}

bool QuibletDocumentImage::chunkData(uint32_t band, uint32_t chunk, const uint8_t*& data, size_t& length)
{
    // Looks up the chunk of the block that getBlock last filled, leaving recency untouched.
    CachedPacket* packet = packetOf(workBlock_.subband, workBlock_.index, chunk);
    if (!packet || band >= packet->bands.size())
        return false;
    data = packet->bands[band].data();
    length = packet->bands[band].size();
    return true;
}

const MetadataDatabase& QuibletDocumentImage::metadata() const
{
    if (!metadata_)
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    return *metadata_;
}

} // namespace Quorvel
