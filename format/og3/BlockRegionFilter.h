#pragma once
// Which code blocks of an OG3 image a rectangle needs at a resolution level, and which of them
// lie only partly inside it; used to choose the blocks sent for a region.
#include "format/og3/BlockKey.h"

#include <cstdint>
#include <vector>

namespace Quorvel {

class OG3ImageInfoRecord;

class BlockRegionFilter {
public:
    // With precompute set, the subband rectangles are worked out once per change of region or
    // level instead of on every question.
    BlockRegionFilter(const OG3ImageInfoRecord& record, bool precompute);
    virtual ~BlockRegionFilter();

    // Inclusive, in full-resolution image coordinates. Until a region is set the whole image is
    // meant, and until a level is set level 0.
    void setRegion(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow);
    // Number of halvings below full resolution.
    void setLevel(int level);

    bool isSubbandIncluded(int subband) const;
    // Only the key's subband and block number matter.
    bool intersects(const BlockKey& key) const;
    bool straddles(const BlockKey& key) const;
    // How many blocks of the key's subband, from the key's block on in row-major order, in a row
    // do not meet the region: 0 when the key's block meets it. Lets a walk over a large image
    // pass over the blocks outside a small region at once. Never counts past the last block
    // number a key can hold.
    uint64_t missesFrom(const BlockKey& key) const;

private:
    struct Rect {
        int32_t firstColumn = 1, lastColumn = 0, firstRow = 1, lastRow = 0;
    };
    Rect computeRect(int subband) const;
    void precomputeRects();
    // Whether the block meets its subband's rectangle; inside tells whether it lies wholly in it.
    bool meets(const BlockKey& key, bool& inside) const;

    const OG3ImageInfoRecord& record_;
    int32_t firstColumn_ = 0, firstRow_ = 0, lastColumn_ = -1, lastRow_ = -1;
    bool regionSet_ = false;
    int level_ = 0;
    bool levelSet_ = false;
    bool precompute_;
    std::vector<Rect> rects_;
};

} // namespace Quorvel
