/*
 * Builds, for one rectangle at one resolution level, a tree that mirrors the wavelet
 * decomposition, then decodes and synthesises it. Each inner node has four children: k selects low
 * or high in x, and j does the same in y. Only the low-low child descends a level; the other three
 * sit at the file's level count and so are leaves. Each child's region widens the parent's by the
 * lifting support, leaves are numbered to match the decoder's subband indices, and decodeLeaf
 * fills leaf planes from entropy-coded chunks. synthesize then combines children bottom-up, while
 * overlapTree, remainderTree and absorb carry decoded rows between the trees of consecutive
 * strips.
 */
#include "format/og2/OG2WaveletTree.h"

#include "format/og2/OG2Decoder.h"
#include "format/og2/OG2Dequantizer.h"
#include "format/og2/OG2Lifting97.h"
#include "format/og2/OG2Status.h"
#include "image/ProgressMonitor.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace Quorvel {

namespace {

// Checked between chunks and between bands, so an interrupted decode throws OG2_STS_INTERRUPTED
// instead of returning partial data.
void pollInterrupt(ProgressMonitor* monitor)
{
    if (monitor && monitor->isInterrupted())
        throw QVUtilException(OG2_STS_INTERRUPTED);
}

// Inclusive rectangles meet when they overlap on both axes; sharing a single edge row counts.
bool meets(const OG2NodeRegion& a, const OG2NodeRegion& b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Copies rows of a source plane's columns into a destination plane at (dx, dy).
void copyRect(const float* source, int64_t sourceStride, int64_t width, int64_t height, float* destination,
              int64_t destinationStride)
{
    for (int64_t r = 0; r < height; ++r)
        std::memcpy(destination + r * destinationStride, source + r * sourceStride, size_t(width) * sizeof(float));
}

} // namespace

// Negative sizes become 0, so an empty subband gets an image of no samples.
OG2BandImage::OG2BandImage(int32_t bands, int64_t width, int64_t height)
    : bands_(bands), width_(width > 0 ? width : 0), height_(height > 0 ? height : 0)
{
}

OG2BandImage::~OG2BandImage() = default;

// Zero-filled, so samples no chunk writes (and bands beyond the file) read as 0. At least one
// float is allocated, so the pointer is non-null even for an empty image.
void OG2BandImage::allocatePlanes()
{
    // Allocation happens once; only resetGeometry makes room for a different size.
    if (storage_)
        return;
    const size_t count = size_t(bands_) * size_t(width_) * size_t(height_);
    storage_.reset(new float[count > 0 ? count : 1]());
}

// Left uninitialised, for callers that write every sample themselves.
void OG2BandImage::allocateFilledPlanes()
{
    if (storage_)
        return;
    const size_t count = size_t(bands_) * size_t(width_) * size_t(height_);
    storage_.reset(new float[count > 0 ? count : 1]);
}

void OG2BandImage::resetGeometry(int64_t width, int64_t height)
{
    storage_.reset();
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
}

OG2WaveletNode::OG2WaveletNode(int64_t imageWidth, int64_t imageHeight, int32_t bands, int32_t levels, int32_t level,
                               const OG2NodeRegion& region, bool magnified, OG2WaveletNode* parent, int k, int j)
    : OG2BandImage(bands, region.x1 - region.x0 + 1, region.y1 - region.y0 + 1), levels_(levels), level_(level),
      parent_(parent), magnified_(magnified)
{
    if (parent) {
        // A child's gain is the parent's gain times one low or high factor per axis.
        gain_ = float(double(parent->gain_) * (k ? kHighGain : kLowGain) * (j ? kHighGain : kLowGain));
        // The low half gets the odd sample: a level 7 wide splits into a low width of 4 and a high
        // width of 3.
        levelWidth_ = k == 0 ? (parent->levelWidth_ + 1) / 2 : parent->levelWidth_ / 2;
        levelHeight_ = j == 0 ? (parent->levelHeight_ + 1) / 2 : parent->levelHeight_ / 2;
    } else {
        // The root gain is kLevelGain to the power of the level; a negative (magnified) level uses
        // the double-precision power.
        if (level > 0) {
            float g = 1.0f;
            for (int32_t i = 0; i < level; ++i)
                g *= kLevelGain;
            gain_ = g;
        } else if (level < 0) {
            gain_ = float(std::pow(kLevelGainDouble, double(level)));
        }
        int64_t w = imageWidth, h = imageHeight;
        // A magnified request scales the image up by 2^-level first; at level -2, 1000 columns
        // become 4000.
        if (magnified && level < 0) {
            // A grid no 32-bit coordinate can address is no magnification to decode.
            if (-int64_t(level) > 31 || (w << -level) > INT32_MAX || (h << -level) > INT32_MAX)
                throw QVUtilException(OG2_STS_MAGNIFIED_LEVEL);
            w <<= -level;
            h <<= -level;
        }
        // Each level halves, rounding up: 1000 columns become 500, 250 and then 125 after three
        // levels.
        for (int32_t i = 0; i < level && i < 64; ++i) {
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
        levelWidth_ = w;
        levelHeight_ = h;
    }
    // The region must lie on this node's level grid, and its level must be within the file's
    // levels, or negative only when magnified.
    if (region.x0 < 0 || region.y0 < 0 || region.x1 >= levelWidth_ || region.y1 >= levelHeight_)
        throw QVUtilException(OG2_STS_REGION);
    if (magnified && level > levels)
        throw QVUtilException(OG2_STS_MAGNIFIED_LEVEL);
    if (!magnified && (level < 0 || level > levels))
        throw QVUtilException(OG2_STS_LEVEL);
    if (region.x0 > region.x1 || region.y0 > region.y1)
        throw QVUtilException(OG2_STS_REGION);
    region_ = region;

    // A node at the file's deepest level has no children and is a leaf.
    if (level != levels) {
        for (int cj = 0; cj < 2; ++cj) {
            for (int ck = 0; ck < 2; ++ck) {
                const int64_t childWidth = ck == 0 ? (levelWidth_ + 1) / 2 : levelWidth_ / 2;
                const int64_t childHeight = cj == 0 ? (levelHeight_ + 1) / 2 : levelHeight_ / 2;
                const int32_t childLevel = ck == 0 && cj == 0 ? level + 1 : levels;
                // Such a node carries no region, so decodeLeaf and combineChildren skip it, and
                // its neighbours treat it as absent.
                if (childWidth == 0 || childHeight == 0) {
                    // A subband without samples (an image narrower or lower than its levels).
                    auto empty = std::unique_ptr<OG2WaveletNode>(
                        new OG2WaveletNode(CopyTag{}, bands, childWidth, childHeight, std::nullopt, magnified, this));
                    empty->levels_ = levels;
                    empty->level_ = childLevel;
                    children_[ck][cj] = std::move(empty);
                    continue;
                }
                // A high band starts five parent samples back and a low band three, and both end
                // three forward. The range is widened to at least five samples and then clamped to
                // the subband: a range of 4..8 in a subband of size 6 becomes 4..5.
                auto range = [](int64_t lo, int64_t hi, int high, int64_t size, int64_t& outLo, int64_t& outHi) {
                    outLo = high ? ceilHalf(lo - 5) : ceilHalf(lo - 3);
                    outHi = floorHalf(hi + 3);
                    if (outHi < outLo + 4)
                        outHi = outLo + 4;
                    outLo = std::max<int64_t>(outLo, 0);
                    outHi = std::min<int64_t>(outHi, size - 1);
                };
                OG2NodeRegion childRegion;
                range(region.x0, region.x1, ck, childWidth, childRegion.x0, childRegion.x1);
                range(region.y0, region.y1, cj, childHeight, childRegion.y0, childRegion.y1);
                children_[ck][cj] = std::make_unique<OG2WaveletNode>(imageWidth, imageHeight, bands, levels,
                                                                     childLevel, childRegion, magnified, this, ck, cj);
            }
        }
    }
    // Only the root numbers, so serials run over the whole tree.
    if (!parent)
        numberLeaves(0);
}

OG2WaveletNode::OG2WaveletNode(CopyTag, int32_t bands, int64_t levelWidth, int64_t levelHeight,
                               const std::optional<OG2NodeRegion>& region, bool magnified, OG2WaveletNode* parent)
    : OG2BandImage(bands, region ? region->x1 - region->x0 + 1 : 0, region ? region->y1 - region->y0 + 1 : 0),
      levelWidth_(levelWidth), levelHeight_(levelHeight), region_(region), parent_(parent), magnified_(magnified)
{
}

OG2WaveletNode::~OG2WaveletNode() = default;

// Depth-first in kOrder, returning the next free serial. With two levels from level 0, the deepest
// four leaves get 0..3 and the root's three detail leaves get 4..6, giving 3 * levels + 1 = 7
// serials.
int32_t OG2WaveletNode::numberLeaves(int32_t next)
{
    if (isLeaf()) {
        serial_ = next;
        return next + 1;
    }
    static constexpr int kOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& kj : kOrder)
        next = children_[kj[0]][kj[1]]->numberLeaves(next);
    return next;
}

std::unique_ptr<OG2WaveletNode> createOG2WaveletTree(const OG2Decoder& decoder, const ImageRect& rect, int32_t level)
{
    OG2NodeRegion region{rect.x0, rect.x1, rect.y0, rect.y1};
    return std::make_unique<OG2WaveletNode>(decoder.width(), decoder.height(), int32_t(decoder.bandCount()),
                                            int32_t(decoder.levelCount()), level, region, level < 0, nullptr, 0, 0);
}

namespace {

// Visits leaves in the same order as numberLeaves, so subbands are decoded in serial order.
void walk(OG2WaveletNode& node, OG2Decoder& decoder, int32_t level, OG2ChunkStateCache& cache,
          ProgressMonitor* monitor)
{
    if (node.isLeaf()) {
        node.decodeLeaf(decoder, level, cache, monitor);
        return;
    }
    static constexpr int kOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& kj : kOrder)
        walk(*node.child(kj[0], kj[1]), decoder, level, cache, monitor);
}

} // namespace

void walkLeaves(OG2WaveletNode& root, OG2Decoder& decoder, int32_t level, OG2ChunkStateCache& cache,
                ProgressMonitor* monitor)
{
    walk(root, decoder, level, cache, monitor);
}

void OG2WaveletNode::decodeLeaf(OG2Decoder& decoder, int32_t level, OG2ChunkStateCache& cache,
                                ProgressMonitor* monitor)
{
    if (!region_)
        return;
    // Planes are allocated before the next check, so a detail band the file lacks stays zero for
    // synthesis.
    allocatePlanes();
    // A magnified tree has more leaves than the file has subbands; the extra serials are the
    // finest details and are left as zeros.
    if (serial_ >= 3 * levels_ + 1)
        return;   // a detail band finer than the file holds
    const OG2NodeRegion& r = *region_;
    const ImageRect rect(int32_t(r.x0), int32_t(r.y0), 0, int32_t(r.x1), int32_t(r.y1), 0);
    const OG2Subband& subband = decoder.getSubband(uint32_t(serial_));
    CountedPointer<OG2BlockIterator> blocks = decoder.makeBlockIterator(uint32_t(serial_), rect);
    if (!blocks)
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);

    // Samples are scaled by 1 / kLevelScale^level, and each band's step is divided by the node's
    // gain.
    const float scale = float(1.0 / std::pow(kLevelScale, double(level)));
    const bool dither = decoder.isDitherAllowed();
    OG2HuffmanTable table;
    OG2Dequantizer dequantizer;
    std::vector<int32_t> values;
    for (; blocks->current(); blocks->next()) {
        const OG2Block& block = *blocks->current();
        const int64_t bx0 = block.rect.x0, by0 = block.rect.y0, bx1 = block.rect.x1, by1 = block.rect.y1;
        // Blocks that miss the leaf's region are skipped.
        const int64_t ix0 = std::max(bx0, r.x0), ix1 = std::min(bx1, r.x1);
        const int64_t iy0 = std::max(by0, r.y0), iy1 = std::min(by1, r.y1);
        if (ix0 > ix1 || iy0 > iy1)
            continue;
        for (int32_t b = 0; b < bandCount() && size_t(b) < block.bands.size(); ++b) {
            const OG2BandData& band = block.bands[size_t(b)];
            if (!band.present)
                continue;
            table.build(band.counts, band.symbols.data(), int(band.symbols.size()));
            const float q = float(double(scale) / double(gain_) * double(band.step));
            const int64_t cw = band.chunkWidth, ch = band.chunkHeight;
            const int64_t columns = block.chunkColumns(band);
            // Only the chunks that meet the leaf's region.
            for (int64_t cy = (iy0 - by0) / ch; cy <= (iy1 - by0) / ch; ++cy) {
                for (int64_t cx = (ix0 - bx0) / cw; cx <= (ix1 - bx0) / cw; ++cx) {
                    const int64_t index = cy * columns + cx;
                    // The last chunk in a row or column is cut at the block's edge.
                    const ImageRect chunk(int32_t(bx0 + cx * cw), int32_t(by0 + cy * ch), 0,
                                          int32_t(std::min(bx0 + cx * cw + cw - 1, bx1)),
                                          int32_t(std::min(by0 + cy * ch + ch - 1, by1)), 0);
                    ImageRect wanted = chunk;
                    wanted.intersect(rect);
                    if (wanted.isEmpty())
                        continue;
                    const int64_t ww = wanted.width(), wh = wanted.height();
                    values.assign(size_t(ww * wh), 0);
                    pollInterrupt(monitor);
                    // Keyed by band, block, serial and chunk. A chunk that stopped at the bottom
                    // of one strip resumes from its saved state without rereading its data. When
                    // decodeChunk returns no state, the entry is dropped.
                    const OG2ChunkKey key{b, block.index, serial_, index};
                    auto found = cache.find(key);
                    std::unique_ptr<OG2ChunkState> reached;
                    if (found != cache.end()) {
                        reached = table.decodeChunk(nullptr, 0, values.data(), chunk, wanted, found->second.get());
                        if (reached)
                            found->second = std::move(reached);
                        else
                            cache.erase(found);
                    } else {
                        const uint8_t* data = decoder.readChunk(band, size_t(index));
                        reached = table.decodeChunk(data, band.chunkSizes[size_t(index)], values.data(), chunk,
                                                    wanted, nullptr);
                        if (reached)
                            cache.emplace(key, std::move(reached));
                    }
                    pollInterrupt(monitor);
                    // Dither is applied only to the first band, and only when the decoder allows
                    // it.
                    dequantizer.set(dither && b == 0, q, subband.phaseX(), subband.phaseY());
                    // wanted is placed in the leaf plane relative to the leaf region's origin.
                    float* out = plane(b) + (wanted.y0 - r.y0) * stride() + (wanted.x0 - r.x0);
                    dequantizer.apply(values.data(), ww, wh, out, stride(), wanted.x0, wanted.y0);
                }
            }
        }
    }
}

// Runs a vertical inverse lifting over the parent's rows for the low columns (c00 with c01) and
// the high columns (c10 with c11). A horizontal pass over x0..x1 then follows for each row. Both
// pairs must share column ranges, or the columns would not line up.
void OG2WaveletNode::combineChildren(ProgressMonitor* monitor)
{
    if (!region_)
        return;
    const OG2NodeRegion& r = *region_;
    const int64_t width = r.x1 - r.x0 + 1, height = r.y1 - r.y0 + 1;
    OG2WaveletNode* c00 = child(0, 0);
    OG2WaveletNode* c10 = child(1, 0);
    OG2WaveletNode* c01 = child(0, 1);
    OG2WaveletNode* c11 = child(1, 1);
    auto sameColumns = [](const OG2WaveletNode* a, const OG2WaveletNode* b) {
        return !b->region() || (a->region() && a->region()->x0 == b->region()->x0 && a->region()->x1 == b->region()->x1);
    };
    if (!c00->region() || !sameColumns(c00, c01))
        throw QVUtilException(OG2_STS_LOW_COLUMNS);
    if (c10->region() && !sameColumns(c10, c11))
        throw QVUtilException(OG2_STS_HIGH_COLUMNS);

    const int64_t lowWidth = c00->width();
    // A level only one sample wide has no high column subband, so its horizontal pass runs on the
    // low half alone.
    const int64_t highWidth = c10->region() ? c10->width() : 0;
    // Both passes write every sample they hand on: nothing needs clearing first.
    std::unique_ptr<float[]> lowColumns(new float[size_t(lowWidth * height)]);
    std::unique_ptr<float[]> highColumns(new float[size_t(std::max<int64_t>(highWidth * height, 1))]);
    // Gives the node storage sized to its own region, replacing anything it held.
    resetGeometry(width, height);
    allocateFilledPlanes();
    for (int32_t b = 0; b < bandCount(); ++b) {
        // Children that were never decoded get zeroed planes here; region-less children are passed
        // as null.
        auto planeOf = [b](OG2WaveletNode* node) -> const float* {
            if (!node->region())
                return nullptr;
            node->allocatePlanes();
            return node->plane(b);
        };
        inverseLift97Rows(lowColumns.get(), lowWidth, r.y0, r.y1, planeOf(c00), lowWidth, planeOf(c01), lowWidth,
                          lowWidth, c00->levelHeight(), c01->levelHeight());
        if (highWidth > 0)
            inverseLift97Rows(highColumns.get(), highWidth, r.y0, r.y1, planeOf(c10), highWidth, planeOf(c11),
                              highWidth, highWidth, c10->levelHeight(), c11->levelHeight());
        pollInterrupt(monitor);
        float* out = plane(b);
        for (int64_t row = 0; row < height; ++row)
            inverseLift97(out + row * width, r.x0, r.x1, lowColumns.get() + row * lowWidth,
                          highWidth > 0 ? highColumns.get() + row * highWidth : nullptr, 1, c00->levelWidth(),
                          c10->levelWidth());
    }
}

// Post-order: children are combined before their parent, then freed, so only the synthesised root
// planes remain.
void OG2WaveletNode::synthesize(ProgressMonitor* monitor)
{
    if (isLeaf())
        return;
    for (auto& column : children_)
        for (auto& c : column)
            c->synthesize(monitor);
    combineChildren(monitor);
    for (auto& column : children_)
        for (auto& c : column)
            c.reset();
}

// Mirrors a's shape, with each region the intersection of a's and b's regions. Leaves copy a's
// decoded samples in that intersection. The root returns null when the deepest low-low leaf has no
// overlap, since nothing can then be carried.
std::unique_ptr<OG2WaveletNode> OG2WaveletNode::overlapTree(const OG2WaveletNode* a, const OG2WaveletNode* b,
                                                            OG2WaveletNode* parent)
{
    if (!a || !b)
        return nullptr;
    if (a->bandCount() != b->bandCount())
        throw QVUtilException(OG2_STS_OVERLAP_BANDS);
    if (a->isLeaf() != b->isLeaf())
        throw QVUtilException(OG2_STS_OVERLAP_SHAPE);
    std::optional<OG2NodeRegion> region;
    if (a->region_ && b->region_) {
        const OG2NodeRegion &ra = *a->region_, &rb = *b->region_;
        // Inner nodes that do not meet become region-less, but leaves under a parent that do not
        // meet are rejected.
        if (meets(ra, rb))
            region = OG2NodeRegion{std::max(ra.x0, rb.x0), std::min(ra.x1, rb.x1), std::max(ra.y0, rb.y0),
                                   std::min(ra.y1, rb.y1)};
        else if (a->isLeaf() && parent)
            throw QVUtilException(OG2_STS_OVERLAP_REGION);
    }
    auto node = std::unique_ptr<OG2WaveletNode>(new OG2WaveletNode(CopyTag{}, a->bandCount(), a->levelWidth_,
                                                                    a->levelHeight_, region, a->magnified_, parent));
    node->serial_ = a->serial_;
    node->gain_ = a->gain_;
    node->levels_ = a->levels_;
    node->level_ = a->level_;
    if (!a->isLeaf()) {
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                node->children_[k][j] = overlapTree(a->child(k, j), b->child(k, j), node.get());
    } else if (region && a->hasPlanes()) {
        const OG2NodeRegion& ra = *a->region_;
        node->allocateFilledPlanes();
        for (int32_t band = 0; band < a->bandCount(); ++band)
            copyRect(a->plane(band) + (region->y0 - ra.y0) * a->stride() + (region->x0 - ra.x0), a->stride(),
                     node->width(), node->height(), node->plane(band), node->stride());
    }
    if (!parent) {
        const OG2WaveletNode* first = node.get();
        while (!first->isLeaf())
            first = first->child(0, 0);
        if (!first->region_)
            return nullptr;
    }
    return node;
}

std::unique_ptr<OG2WaveletNode> OG2WaveletNode::remainderTree(const OG2WaveletNode* a, const OG2WaveletNode* overlap,
                                                              OG2WaveletNode* parent)
{
    if (!a || !overlap)
        return nullptr;
    // The overlap must cover a's top rows with exactly a's columns.
    if (overlap->region_) {
        const OG2NodeRegion& o = *overlap->region_;
        if (!a->region_ || o.x0 != a->region_->x0 || o.x1 != a->region_->x1 || o.y0 != a->region_->y0 ||
            o.y1 > a->region_->y1)
            throw QVUtilException(OG2_STS_OVERLAP_REGION);
    }
    if (a->bandCount() != overlap->bandCount())
        throw QVUtilException(OG2_STS_REMAINDER_BANDS);
    if (a->isLeaf() != overlap->isLeaf())
        throw QVUtilException(OG2_STS_REMAINDER_SHAPE);
    std::optional<OG2NodeRegion> region;
    // The remainder is the rows below the overlap. It has no region when the overlap reaches a's
    // last row or has no region itself.
    if (overlap->region_ && overlap->region_->y1 < a->region_->y1)
        region = OG2NodeRegion{a->region_->x0, a->region_->x1, overlap->region_->y1 + 1, a->region_->y1};
    auto node = std::unique_ptr<OG2WaveletNode>(new OG2WaveletNode(CopyTag{}, a->bandCount(), a->levelWidth_,
                                                                    a->levelHeight_, region, a->magnified_, parent));
    node->serial_ = a->serial_;
    node->gain_ = a->gain_;
    node->levels_ = a->levels_;
    node->level_ = a->level_;
    if (!a->isLeaf())
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                node->children_[k][j] = remainderTree(a->child(k, j), overlap->child(k, j), node.get());
    return node;
}

// Copies each source leaf's rows into the matching rows of this tree's leaf. The columns must be
// equal and the rows must lie inside this leaf's region.
void OG2WaveletNode::absorb(const OG2WaveletNode* source)
{
    if (!source)
        return;
    if (isLeaf() != source->isLeaf())
        throw QVUtilException(OG2_STS_ABSORB_SHAPE);
    if (!isLeaf()) {
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                children_[k][j]->absorb(source->child(k, j));
        return;
    }
    if (!source->region_)
        return;
    const OG2NodeRegion& s = *source->region_;
    if (!region_ || s.x0 != region_->x0 || s.x1 != region_->x1 || s.y0 < region_->y0 || s.y1 > region_->y1)
        throw QVUtilException(OG2_STS_ABSORB_REGION);
    if (source->bandCount() != bandCount())
        throw QVUtilException(OG2_STS_PUT_BAND);
    // Planes are zero-allocated first, so a source without planes leaves zeros.
    allocatePlanes();
    if (!source->hasPlanes())
        return;
    // Each band's rows go in at the source region's row offset within this leaf.
    for (int32_t band = 0; band < bandCount(); ++band)
        copyRect(source->plane(band), source->stride(), source->width(), source->height(),
                 plane(band) + (s.y0 - region_->y0) * stride(), stride());
}

} // namespace Quorvel
