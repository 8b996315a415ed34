#pragma once
// The quadtree that decodes a rectangle of an older-generation image at a level: the root
// stands for the rectangle, each inner node has a low-pass child one level coarser and three
// detail children, and the leaves stand for the parts of the subbands the synthesis needs,
// widened by the filters' reach. Leaves are decoded chunk by chunk, then the tree is
// synthesised bottom-up until the root holds the rectangle, one float plane per band.
#include "format/og2/OG2Huffman.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace Quorvel {

class OG2Decoder;
class ProgressMonitor;

// Float planes of one geometry, held in one allocation (band b at b x height x stride).
class OG2BandImage {
public:
    OG2BandImage(int32_t bands, int64_t width, int64_t height);
    virtual ~OG2BandImage();
    OG2BandImage(const OG2BandImage&) = delete;
    OG2BandImage& operator=(const OG2BandImage&) = delete;

    int32_t bandCount() const { return bands_; }
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    int64_t stride() const { return width_; }
    bool hasPlanes() const { return storage_ != nullptr; }
    float* plane(int32_t b) const { return storage_.get() + size_t(b) * size_t(height_) * size_t(width_); }
    // Zero-filled planes, made when absent.
    void allocatePlanes();
    // Planes the caller fills completely, made when absent.
    void allocateFilledPlanes();
    void releasePlanes() { storage_.reset(); }

protected:
    void takePlanes(OG2BandImage& other) { storage_ = std::move(other.storage_); }
    void resetGeometry(int64_t width, int64_t height);

private:
    int32_t bands_;
    int64_t width_, height_;
    std::unique_ptr<float[]> storage_;
};

// Inclusive column and row ranges in a node's grid.
struct OG2NodeRegion {
    int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};

// Chunks partly decoded during one region decode: (band, block, subband, chunk) to state.
using OG2ChunkKey = std::array<int64_t, 4>;
using OG2ChunkStateCache = std::map<OG2ChunkKey, std::unique_ptr<OG2ChunkState>>;

class OG2WaveletNode : public OG2BandImage {
public:
    // Direction gains folded into the dequantisation step, and the per-level gain of a root.
    static constexpr double kLowGain = 1.1496044397354126;
    static constexpr double kHighGain = 0.8698644206960049;
    static constexpr float kLevelGain = 1.3215904f;
    static constexpr double kLevelGainDouble = 1.321590367859372;
    static constexpr double kLevelScale = 1.5133282207855925;

    // A node over the image (or, with a parent, the parent's child [k][j]). Throws 8008 for a
    // region outside the level grid or inverted, 8009 for a magnified level above L or a
    // magnification whose grid no integer holds, 8010 for a level outside 0..L.
    OG2WaveletNode(int64_t imageWidth, int64_t imageHeight, int32_t bands, int32_t levels, int32_t level,
                   const OG2NodeRegion& region, bool magnified, OG2WaveletNode* parent, int k, int j);
    ~OG2WaveletNode() override;

    bool isLeaf() const { return !children_[0][0]; }
    OG2WaveletNode* child(int k, int j) const { return children_[k][j].get(); }
    OG2WaveletNode* parent() const { return parent_; }
    const std::optional<OG2NodeRegion>& region() const { return region_; }
    int64_t levelWidth() const { return levelWidth_; }
    int64_t levelHeight() const { return levelHeight_; }
    float gain() const { return gain_; }
    int32_t serial() const { return serial_; }
    int32_t level() const { return level_; }

    void decodeLeaf(OG2Decoder& decoder, int32_t level, OG2ChunkStateCache& cache, ProgressMonitor* monitor);
    // Synthesises the children into this node's planes (columns, then rows) and drops them.
    void combineChildren(ProgressMonitor* monitor);
    void synthesize(ProgressMonitor* monitor);
    // Copies the source tree's leaf rows into this tree's leaves of the same shape.
    void absorb(const OG2WaveletNode* source);

    // The rows two trees share, with the first tree's samples; null when they share nothing.
    static std::unique_ptr<OG2WaveletNode> overlapTree(const OG2WaveletNode* a, const OG2WaveletNode* b,
                                                       OG2WaveletNode* parent);
    // The part of `a` that the overlap does not cover, leaves undecoded.
    static std::unique_ptr<OG2WaveletNode> remainderTree(const OG2WaveletNode* a, const OG2WaveletNode* overlap,
                                                         OG2WaveletNode* parent);

private:
    struct CopyTag {};
    // A node of an overlap or remainder tree: the given region (or none) in a grid of the
    // given size, children made by the caller.
    OG2WaveletNode(CopyTag, int32_t bands, int64_t levelWidth, int64_t levelHeight,
                   const std::optional<OG2NodeRegion>& region, bool magnified, OG2WaveletNode* parent);
    int32_t numberLeaves(int32_t next);

    int32_t serial_ = 0;
    int32_t levels_ = 0;
    int32_t level_ = 0;
    int64_t levelWidth_ = 0, levelHeight_ = 0;
    float gain_ = 1.0f;
    std::optional<OG2NodeRegion> region_;
    std::unique_ptr<OG2WaveletNode> children_[2][2];
    OG2WaveletNode* parent_ = nullptr;
    bool magnified_ = false;
};

// A tree for a rectangle ({x0, y0, 0, x1, y1, 0}) of the decoder's image at a level.
std::unique_ptr<OG2WaveletNode> createOG2WaveletTree(const OG2Decoder& decoder, const ImageRect& rect, int32_t level);

// Decodes every leaf, in the subbands' order.
void walkLeaves(OG2WaveletNode& root, OG2Decoder& decoder, int32_t level, OG2ChunkStateCache& cache,
                ProgressMonitor* monitor);

} // namespace Quorvel
