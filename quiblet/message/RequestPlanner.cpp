/*
 * Plans the client's request list. A root wavelet node is built over the rectangle clipped to the
 * level, and its leaves are visited in child order through firstLeaf, nextSibling and nextLeaf.
 * For each leaf, planLeaf adds the blocks and packets that meet the leaf's region and are not in
 * the tile cache. The grid that supplies size, block grid and packet size comes either from a
 * schema list (SchemaRequestGrid) or from a grid decoder (DecoderRequestGrid). The list is written
 * only when it names at least one packet, so an unchanged stream position tells the caller the
 * cache already held everything.
 */
#include "quiblet/message/RequestPlanner.h"

#include "format/og2/OG2GridFileDecoder.h"
#include "format/og2/OG2WaveletTree.h"
#include "image/ImageReader.h"
#include "image/LevelGeometry.h"
#include "quiblet/message/MessageList.h"
#include "quiblet/message/QuibletStatus.h"
#include "quiblet/message/TileCache.h"
#include "support/QVUtilException.h"

#include <algorithm>

namespace Quorvel {

namespace {

// Steps the search for the next leaf may take.
constexpr int kMaxLeafSteps = 100000;
// Blocks of one subband that keys can name (16-bit block numbers).
constexpr uint64_t kMaxBlocksPerSubband = 0x10000;
// Packet indices that keys can name; 0xFFFF names a whole tile.
constexpr uint32_t kMaxPackets = 0xFFFF;
// Levels an older-generation image can have.
constexpr int32_t kMaxLevels = 31;

// Climbs from the node until an ancestor has a next sibling, then descends to that sibling's first
// leaf. At the root, nextSibling gives null and the parent is null, so the walk ends. Each call
// takes at most kMaxLeafSteps climbs and returns null past that.
OG2WaveletNode* nextLeaf(OG2WaveletNode* node)
{
    for (int step = 0; node && step < kMaxLeafSteps; ++step) {
        if (OG2WaveletNode* sibling = nextSibling(node))
            return firstLeaf(sibling);
        node = node->parent();
    }
    return nullptr;
}

// Adds the missing packets of one leaf to the list.
void planLeaf(MessageList& list, const RequestGrid& grid, TileCache& cache, OG2WaveletNode& leaf, uint64_t& requested)
{
    // The leaf's serial is used as its subband index. Leaves without a region, or outside the
    // grid's subbands, add nothing.
    const uint32_t sb = uint32_t(leaf.serial());
    if (!leaf.region() || sb >= grid.subbandCount())
        return;
    const std::vector<uint32_t>& widths = grid.columnWidths(sb);
    const std::vector<uint32_t>& heights = grid.rowHeights(sb);
    if (widths.empty() || heights.empty())
        return;
    int64_t cw = 0, ch = 0;
    // Subband 5, for example, uses level (5 - 1) / 3 + 1 = 2. A zero packet size, as from a level
    // the schema has no size for, throws, and planRegionRequest turns that into 32007.
    grid.packetSize(subbandLevel(sb), cw, ch);
    if (cw <= 0 || ch <= 0)
        throw QVUtilException(QB_STS_PLANNING);
    const OG2NodeRegion& r = *leaf.region();
    const ImageRect leafRect(int32_t(r.x0), int32_t(r.y0), 0, int32_t(r.x1), int32_t(r.y1), 0);
    // Created at most once per leaf, and only when the leaf's first missing packet is found, so a
    // leaf whose data is all cached adds no message.
    IndexSetMessage* group = nullptr;
    int64_t y = 0;
    for (size_t row = 0; row < heights.size(); y += heights[row], ++row) {
        int64_t x = 0;
        for (size_t column = 0; column < widths.size(); x += widths[column], ++column) {
            // Block numbers run row by row: with 3 columns, row 1 column 2 is block 5. Numbers
            // past 16 bits and zero-sized columns or rows are skipped, since keys cannot name
            // them.
            const uint64_t b = uint64_t(row) * widths.size() + column;
            if (b >= kMaxBlocksPerSubband || widths[column] == 0 || heights[row] == 0)
                continue;
            // Corners are inclusive: a 100-wide column starting at x 200 covers 200 to 299.
            const ImageRect block(int32_t(x), int32_t(y), 0, int32_t(x + widths[column] - 1),
                                  int32_t(y + heights[row] - 1), 0);
            ImageRect meets = block;
            if (meets.intersect(leafRect).isEmpty())
                continue;
            // A block the server has no data for has no packets either: nothing more to ask.
            auto* tile = dynamic_cast<CachedTile*>(cache.findAndTouch(TileKey(uint16_t(sb), uint16_t(b))));
            if (tile && tile->hasNoBands())
                continue;
            // Packets per block, rounding up: a 100 by 50 block with 32 by 32 packets gives 4 * 2
            // = 8. The cap keeps indices below 0xFFFF, which names a whole tile.
            const uint64_t count = uint64_t((block.width() + cw - 1) / cw) * uint64_t((block.height() + ch - 1) / ch);
            const std::vector<PacketCell> cells =
                buildPacketGrid(uint32_t(std::min<uint64_t>(count, kMaxPackets)), cw, ch, block);
            IndexSetMessage* blockRequest = nullptr;
            // i is the packet's position in buildPacketGrid's row-by-row order. The same index
            // goes into the packet's cache key and the request.
            for (uint32_t i = 0; i < cells.size(); ++i) {
                const PacketCell& cell = cells[i];
                ImageRect packet(block.x0 + cell.x, block.y0 + cell.y, 0, block.x0 + cell.x + cell.width - 1,
                                 block.y0 + cell.y + cell.height - 1, 0);
                if (packet.intersect(leafRect).isEmpty())
                    continue;
                if (cache.findAndTouch(TileKey(uint16_t(sb), uint16_t(b), uint16_t(i))))
                    continue;
                // The block set is made on the block's first missing packet, after the leaf's
                // subband set. The list therefore always has a subband set before any block set,
                // as the answering side requires.
                if (!blockRequest) {
                    if (!group) {
                        group = new IndexSetMessage(IndexSetMessage::SUBBAND, sb);
                        list.append(group);
                    }
                    // Only blocks whose tile is not cached are listed in the subband set, in the
                    // order of their block sets. The answering side pairs the two in that order
                    // and sends tile data just for the listed blocks.
                    if (!tile)
                        group->values.push_back(uint32_t(b));
                    blockRequest = new IndexSetMessage(IndexSetMessage::BLOCK, uint32_t(b));
                    list.append(blockRequest);
                }
                blockRequest->values.push_back(i);
                ++requested;
            }
        }
    }
}

} // namespace

uint32_t subbandLevel(uint32_t subband)
{
    // Subband 0 is the low-pass band at level 0. Each following triple shares a level: subbands
    // 1-3 are level 1, subbands 4-6 are level 2.
    return subband == 0 ? 0 : (subband - 1) / 3 + 1;
}

// Takes the first image-info message. It rejects more than 31 levels, a packet-size table other
// than levelCount + 1 entries, zero bands, or a size not positive as int32; in those cases no
// member changes.
bool SchemaRequestGrid::assign(const MessageList& schema)
{
    const ImageInfoMessage* info = nullptr;
    for (const auto& message : schema)
        if (!info && message->type() == MSG_IMAGE_INFO)
            info = static_cast<const ImageInfoMessage*>(message.get());
    if (!info || info->levelCount > uint32_t(kMaxLevels) || info->packetSizes.size() != info->levelCount + 1 ||
        info->bandCount == 0 || int32_t(info->width) <= 0 || int32_t(info->height) <= 0)
        return false;
    width_ = info->width;
    height_ = info->height;
    bands_ = int32_t(info->bandCount);
    levels_ = int32_t(info->levelCount);
    packets_ = info->packetSizes;
    // One low-pass subband plus three per level: 2 levels give 7 subbands.
    const size_t subbands = 3 * size_t(levels_) + 1;
    columns_.assign(subbands, {});
    rows_.assign(subbands, {});
    for (const auto& message : schema) {
        if (message->type() != MSG_LEVEL_GRID)
            continue;
        const auto& grid = static_cast<const LevelGridMessage&>(*message);
        // Grid messages with a subband out of range or more than 65536 blocks are skipped, leaving
        // that subband empty so planLeaf adds nothing for it. A later message for the same subband
        // replaces an earlier one.
        if (grid.subband >= subbands ||
            uint64_t(grid.columnWidths.size()) * grid.rowHeights.size() > kMaxBlocksPerSubband)
            continue;
        columns_[grid.subband] = grid.columnWidths;
        rows_[grid.subband] = grid.rowHeights;
    }
    return true;
}

void SchemaRequestGrid::packetSize(uint32_t level, int64_t& width, int64_t& height) const
{
    width = height = 0;
    // A level with no entry gives 0 by 0, which planLeaf rejects.
    if (level < packets_.size()) {
        width = packets_[level].first;
        height = packets_[level].second;
    }
}

DecoderRequestGrid::DecoderRequestGrid(OG2GridFileDecoder& decoder) : decoder_(decoder)
{
    const uint32_t subbands = decoder.getSubbandCount();
    columns_.assign(subbands, {});
    rows_.assign(subbands, {});
    for (uint32_t s = 0; s < subbands; ++s) {
        // Subbands without blocks keep empty vectors, which planLeaf skips.
        if (decoder.getSubband(s).blockCount() == 0)
            continue;
        for (uint32_t c = 0; c < decoder.getBlockColumnCount(s); ++c)
            columns_[s].push_back(uint32_t(decoder.getBlockColumnWidth(s, c)));
        for (uint32_t r = 0; r < decoder.getBlockRowCount(s); ++r)
            rows_[s].push_back(uint32_t(decoder.getBlockRowHeight(s, r)));
    }
}

int64_t DecoderRequestGrid::width() const { return decoder_.width(); }
int64_t DecoderRequestGrid::height() const { return decoder_.height(); }
int32_t DecoderRequestGrid::bandCount() const { return int32_t(decoder_.bandCount()); }
int32_t DecoderRequestGrid::levelCount() const { return int32_t(decoder_.levelCount()); }

void DecoderRequestGrid::packetSize(uint32_t level, int64_t& width, int64_t& height) const
{
    int32_t w = 0, h = 0;
    decoder_.getLevelChunkSize(level, w, h);
    width = w;
    height = h;
}

std::vector<PacketCell> buildPacketGrid(uint32_t count, int64_t packetWidth, int64_t packetHeight, const ImageRect& block)
{
    std::vector<PacketCell> cells;
    if (packetWidth <= 0 || packetHeight <= 0)
        return cells;
    const int64_t w = block.width(), h = block.height();
    // Cells go row by row until count is reached, with the last column and row clipped. A width of
    // 100 with 32-wide packets gives cells at x 0, 32, 64 and 96, the last 4 wide.
    for (int64_t y = 0; y < h && cells.size() < count; y += packetHeight)
        for (int64_t x = 0; x < w && cells.size() < count; x += packetWidth)
            cells.push_back({0, uint16_t(x), uint16_t(y), uint16_t(std::min(packetWidth, w - x)),
                             uint16_t(std::min(packetHeight, h - y))});
    return cells;
}

// Descends through child (0, 0); a null node stays null.
OG2WaveletNode* firstLeaf(OG2WaveletNode* node)
{
    while (node && !node->isLeaf())
        node = node->child(0, 0);
    return node;
}

OG2WaveletNode* nextSibling(OG2WaveletNode* node)
{
    OG2WaveletNode* parent = node ? node->parent() : nullptr;
    if (!parent)
        return nullptr;
    static constexpr int kOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // The fourth order entry has no successor, so only the first three are compared. A node found
    // at [1][1], or not found, gives null.
    for (int i = 0; i < 3; ++i)
        if (parent->child(kOrder[i][0], kOrder[i][1]) == node)
            return parent->child(kOrder[i + 1][0], kOrder[i + 1][1]);
    return nullptr;
}

int walkRequestTree(QVStream& out, const RequestGrid& grid, TileCache& cache, OG2WaveletNode* root)
{
    MessageList list;
    uint64_t requested = 0;
    for (OG2WaveletNode* leaf = firstLeaf(root); leaf; leaf = nextLeaf(leaf))
        planLeaf(list, grid, cache, *leaf, requested);
    // requested is nonzero exactly when the list holds a message, so nothing is written for a
    // fully cached region.
    if (requested > 0 && !list.write(out))
        return QB_STS_REQUEST_NOT_WRITTEN;
    return 0;
}

int planRegionRequest(QVStream& out, const RequestGrid& grid, TileCache& cache, const ImageRect& rect, int level)
{
    if (grid.width() < 0 || grid.height() < 0)
        throw QVUtilException(6002);
    // levelSize works in int32, so larger sizes cannot be planned.
    if (grid.width() > INT32_MAX || grid.height() > INT32_MAX)
        return QB_STS_PLANNING;
    // The level as the decoder draws it (each halving rounding up): a request clipped to any
    // smaller grid leaves the last column or row without data.
    LevelSize size;
    levelSize(LevelSize{int32_t(grid.width()), int32_t(grid.height())}, level, size);
    ImageRect clipped = rect;
    clipped.intersect(ImageRect(0, 0, 0, size.width - 1, size.height - 1, 0));
    if (clipped.isEmpty())
        return QB_STS_OUTSIDE_IMAGE;
    // The start position is compared at the end: planning that wrote nothing means the cache held
    // everything, and 32006 is returned.
    const int64_t start = out.tell();
    // Any exception while building the tree or planning, including the zero-packet-size throw,
    // becomes 32007.
    try {
        const OG2NodeRegion region{clipped.x0, clipped.x1, clipped.y0, clipped.y1};
        OG2WaveletNode root(grid.width(), grid.height(), grid.bandCount(), grid.levelCount(), level, region,
                            level < 0, nullptr, 0, 0);
        if (const int status = walkRequestTree(out, grid, cache, &root))
            return status;
    } catch (...) {
        return QB_STS_PLANNING;
    }
    return out.tell() == start ? QB_STS_NOTHING_TO_REQUEST : 0;
}

int planRegionRequest(QVStream& out, ImageReader& reader, TileCache& cache, const ImageRect& rect, int level)
{
    auto* decoder = dynamic_cast<OG2GridFileDecoder*>(reader.nativeDecoder());
    if (!decoder)
        return QB_STS_PLANNING;
    try {
        // The grid's constructor reads the decoder's block grid and may throw. All such failures
        // become 32007 except the status thrown for a negative image size, which is passed on to
        // the caller unchanged.
        DecoderRequestGrid grid(*decoder);
        return planRegionRequest(out, grid, cache, rect, level);
    } catch (const QVUtilException& e) {
        if (e.code() == 6002)
            throw;
        return QB_STS_PLANNING;
    } catch (...) {
        return QB_STS_PLANNING;
    }
}

} // namespace Quorvel
