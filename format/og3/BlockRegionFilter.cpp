/*
 * Maps the requested region, given in full-resolution coordinates, into each subband's grid and
 * tests code blocks against that rectangle by their full-size extent. Rectangles come from
 * computeRect on each question, or from rects_ when precompute is on, because setRegion and
 * setLevel rebuild that cache. meets answers both intersects and straddles. missesFrom counts,
 * within one subband and in row-major order, the blocks a walk can pass over.
 */
#include "format/og3/BlockRegionFilter.h"

#include "format/og3/OG3ImageInfoRecord.h"
#include "format/wavelet/CodeBlockGeometry.h"

#include <algorithm>
#include <climits>

namespace Quorvel {

BlockRegionFilter::BlockRegionFilter(const OG3ImageInfoRecord& record, bool precompute)
    : record_(record), precompute_(precompute)
{
}

BlockRegionFilter::~BlockRegionFilter() = default;

void BlockRegionFilter::setRegion(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow)
{
    firstColumn_ = firstColumn;
    firstRow_ = firstRow;
    lastColumn_ = lastColumn;
    lastRow_ = lastRow;
    regionSet_ = true;
    precomputeRects();
}

void BlockRegionFilter::setLevel(int level)
{
    level_ = level;
    levelSet_ = true;
    precomputeRects();
}

void BlockRegionFilter::precomputeRects()
{
    rects_.clear();
    // Until both a region and a level are set, the cache stays empty and every question computes
    // its rectangle afresh.
    if (!precompute_ || !regionSet_ || !levelSet_)
        return;
    rects_.reserve(record_.subbandCount);
    for (int s = 0; s < record_.subbandCount; ++s)
        rects_.push_back(computeRect(s));
}

bool BlockRegionFilter::isSubbandIncluded(int subband) const
{
    const int levels = record_.levelCount;
    // d is 0 for subband 0 and then rises by 1 for each following group of four. With three
    // levels, subband 5 has d 2 and v 1, raised to 2 as a refinement band, so it is included for
    // levels 0 to 2; subband 0 has v 3.
    const int d = (subband + 3) / 4;
    int v = levels - d;
    // A refinement band is needed one level further down than the other bands of its level.
    if (subband % 4 == 1 && d != levels)
        ++v;
    return int(static_cast<uint8_t>(v)) >= level_;
}

BlockRegionFilter::Rect BlockRegionFilter::computeRect(int subband) const
{
    int32_t firstColumn = firstColumn_, lastColumn = lastColumn_, firstRow = firstRow_, lastRow = lastRow_;
    // Without a region, the whole image is used.
    if (!regionSet_) {
        firstColumn = 0;
        firstRow = 0;
        lastColumn = static_cast<int32_t>(record_.width) - 1;
        lastRow = static_cast<int32_t>(record_.height) - 1;
    }
    bool xHigh = false, yHigh = false;
    // Columns are mapped with the width and the across orientation, rows with the height and the
    // down orientation, both at the subband's halvings.
    const int halvings = subbandLevelAndOrientation(subband, record_.levelCount, xHigh, yHigh);
    Rect r;
    levelRange(halvings, xHigh, static_cast<int32_t>(record_.width), firstColumn, lastColumn, r.firstColumn,
               r.lastColumn);
    levelRange(halvings, yHigh, static_cast<int32_t>(record_.height), firstRow, lastRow, r.firstRow, r.lastRow);
    return r;
}

bool BlockRegionFilter::meets(const BlockKey& key, bool& inside) const
{
    inside = false;
    if (key.subband >= record_.subbandCount || key.blockNumber < 0 || !isSubbandIncluded(key.subband))
        return false;
    const Rect r = rects_.empty() ? computeRect(key.subband) : rects_[key.subband];
    // An empty subband rectangle (first past last) meets no block.
    if (r.firstColumn > r.lastColumn || r.firstRow > r.lastRow)
        return false;
    uint32_t row = 0, column = 0;
    record_.getBlockPosition(key.subband, uint32_t(key.blockNumber), row, column);
    // The full block size, also for the narrower last column and row.
    const int64_t size = record_.blockSize;
    const int64_t x0 = int64_t(column) * size, x1 = x0 + size - 1;
    const int64_t y0 = int64_t(row) * size, y1 = y0 + size - 1;
    // With size 64, block column 2, row 0 spans x 128..191 and y 0..63. Against columns 150..400
    // and rows 0..100 it meets the rectangle but is not inside it, so it straddles.
    if (x0 > r.lastColumn || x1 < r.firstColumn || y0 > r.lastRow || y1 < r.firstRow)
        return false;
    inside = x0 >= r.firstColumn && x1 <= r.lastColumn && y0 >= r.firstRow && y1 <= r.lastRow;
    return true;
}

uint64_t BlockRegionFilter::missesFrom(const BlockKey& key) const
{
    // Without a usable subband, block or block size, only this one key is judged: 0 when it meets
    // the region, else 1.
    if (key.subband >= record_.subbandCount || key.blockNumber < 0 || record_.blockSize == 0)
        return intersects(key) ? 0 : 1;
    const uint64_t block = uint64_t(key.blockNumber);
    const uint64_t blocks = record_.blocksInSubband(key.subband);
    if (block >= blocks)
        return 1;
    // Block numbers end with the key's 31 bits: the walk ends at the block past them.
    const uint64_t rest = std::min(blocks, uint64_t(INT32_MAX) + 1) - block;
    if (!isSubbandIncluded(key.subband))
        return rest;
    const Rect r = rects_.empty() ? computeRect(key.subband) : rects_[key.subband];
    if (r.firstColumn > r.lastColumn || r.firstRow > r.lastRow)
        return rest;
    const OG3SubbandEntry& entry = record_.subband(key.subband);
    // The blocks whose full-size extent meets the rectangle, as meets() judges them.
    const int64_t size = record_.blockSize;
    // Dividing by the block size gives the block columns and rows whose full-size extent meets the
    // rectangle. Size 64 and columns 150..400 give block columns 2 to 6, capped at the subband's
    // last column.
    const int64_t firstColumn = r.firstColumn <= 0 ? 0 : r.firstColumn / size;
    const int64_t lastColumn = r.lastColumn < 0 ? -1 : std::min<int64_t>(r.lastColumn / size, entry.blockColumns - 1);
    const int64_t firstRow = r.firstRow <= 0 ? 0 : r.firstRow / size;
    const int64_t lastRow = r.lastRow < 0 ? -1 : std::min<int64_t>(r.lastRow / size, entry.blockRows - 1);
    if (firstColumn > lastColumn || firstRow > lastRow)
        return rest;
    uint32_t row32 = 0, column32 = 0;
    record_.getBlockPosition(key.subband, uint32_t(block), row32, column32);
    int64_t row = row32, column = column32;
    // A block past the last needed row leaves nothing further in this subband to meet.
    if (row > lastRow)
        return rest;
    // With 10 block columns, needed rows 2..3 and columns 2..6: block 17 (row 1, column 7) jumps
    // to row 2, column 2, which is block 22, so 5 misses. Block 28 (row 2, column 8) goes to row
    // 3, column 2, which is block 32, so 4 misses.
    if (row < firstRow) {
        row = firstRow;
        column = firstColumn;
    } else if (column < firstColumn) {
        column = firstColumn;
    } else if (column > lastColumn) {
        if (row == lastRow)
            return rest;
        ++row;
        column = firstColumn;
    } else {
        return 0;
    }
    const uint64_t next = uint64_t(row) * entry.blockColumns + uint64_t(column);
    // Capped by rest, so the count never reaches past the subband's last block or the largest
    // block number a key holds.
    return std::min(next - block, rest);
}

bool BlockRegionFilter::intersects(const BlockKey& key) const
{
    bool inside = false;
    return meets(key, inside);
}

bool BlockRegionFilter::straddles(const BlockKey& key) const
{
    bool inside = false;
    return meets(key, inside) && !inside;
}

} // namespace Quorvel
