/*
 * Builds a grid per subband from its blocks' edges and finds a rectangle's blocks from it. The
 * base constructor defers closing, so the stream stays open while buildGrid reads every block's
 * corners. Each cell maps to the block whose top-left corner starts it, and OG2RegionBlockIterator
 * reads only the blocks in the cells a rectangle covers.
 */
#include "format/og2/OG2GridFileDecoder.h"

#include "format/og2/OG2Status.h"
#include "support/QVUtilException.h"

#include <algorithm>

namespace Quorvel {

namespace {

// Grids are allowed this many cells per block (plus a small allowance) before the layout is
// taken as no grid at all.
constexpr int64_t kCellsPerBlock = 4;
constexpr int64_t kCellAllowance = 1024;

} // namespace

OG2GridFileDecoder::OG2GridFileDecoder(QVStream* stream, bool ditherAllowed, bool keepOpen, bool blockCache)
    : OG2FileDecoder(stream, ditherAllowed, keepOpen, blockCache, true)
{
    ensureOpen();
    buildGrid();
    closeUnlessKeptOpen();
}

void OG2GridFileDecoder::buildGrid()
{
    grids_.resize(getSubbandCount());
    for (uint32_t s = 0; s < getSubbandCount(); ++s) {
        const uint32_t blocks = getSubband(s).blockCount();
        if (blocks == 0)
            continue;
        Grid& grid = grids_[s];
        // Both lists start at 0 and gain each block's first and one-past-last coordinate; x ranges
        // [0,99] and [100,199] give 0,0,100,100,200, which sorting and unique turn into 0,100,200.
        std::vector<int64_t> columns{0}, rows{0};
        std::vector<ImageRect> rects(blocks);
        columns.reserve(size_t(blocks) * 2 + 1);
        rows.reserve(size_t(blocks) * 2 + 1);
        for (uint32_t k = 0; k < blocks; ++k) {
            rects[k] = readBlockRect(s, k);
            columns.push_back(rects[k].x0);
            columns.push_back(int64_t(rects[k].x1) + 1);
            rows.push_back(rects[k].y0);
            rows.push_back(int64_t(rects[k].y1) + 1);
        }
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        // Gaps are measured before the last boundary is dropped, so the last column counts; above,
        // the widest is 100.
        for (size_t i = 1; i < columns.size(); ++i)
            grid.widestColumn = std::max(grid.widestColumn, columns[i] - columns[i - 1]);
        for (size_t i = 1; i < rows.size(); ++i)
            grid.tallestRow = std::max(grid.tallestRow, rows[i] - rows[i - 1]);
        // The largest boundary ends the grid rather than starting a column, leaving 0,100 as
        // starts.
        columns.pop_back();
        rows.pop_back();
        const int64_t cells = int64_t(columns.size()) * int64_t(rows.size());
        // Refuses layouts whose table would grow far beyond the number of blocks listed.
        if (cells > kCellsPerBlock * blocks + kCellAllowance)
            throw QVUtilException(OG2_STS_LAYOUT);
        grid.columnStarts = std::move(columns);
        grid.rowStarts = std::move(rows);
        grid.table.assign(size_t(cells), INT_MAX);
        for (uint32_t k = 0; k < blocks; ++k) {
            const auto c = std::lower_bound(grid.columnStarts.begin(), grid.columnStarts.end(), rects[k].x0) -
                           grid.columnStarts.begin();
            const auto r = std::lower_bound(grid.rowStarts.begin(), grid.rowStarts.end(), rects[k].y0) -
                           grid.rowStarts.begin();
            // A block is entered only in its top-left cell, so one spanning several cells is
            // absent from the rest, and two blocks with the same corner leave the later number.
            grid.table[size_t(c) * grid.rows() + size_t(r)] = int32_t(k);
        }
    }
}

uint32_t OG2GridFileDecoder::locateInterval(int64_t v, const std::vector<int64_t>& starts, int64_t nominal)
{
    const int64_t count = int64_t(starts.size());
    // Expects ascending, non-empty starts; values at or past the last start land in the last
    // interval.
    if (v >= starts[size_t(count - 1)])
        return uint32_t(count - 1);
    // The widest gap gives a first guess that the loops correct: starts 0,100,250, nominal 150, v
    // 120 guess 0, step up to 1, and stop before 250.
    int64_t i = nominal > 0 ? std::clamp<int64_t>(v / nominal, 0, count - 1) : 0;
    while (i + 1 < count && starts[size_t(i + 1)] <= v)
        ++i;
    while (i > 0 && starts[size_t(i)] > v)
        --i;
    return uint32_t(i);
}

int64_t OG2GridFileDecoder::getBlockColumnWidth(uint32_t s, uint32_t column)
{
    const Grid& g = grids_.at(s);
    if (column + 1 < g.columns())
        return g.columnStarts[column + 1] - g.columnStarts[column];
    // The last column has no next start, so its width is that of its first present block, read if
    // not yet held; 0 when the column has none.
    for (uint32_t row = 0; row < g.rows(); ++row)
        if (!isBlockAbsent(s, row, column))
            return getBlock(s, uint32_t(getBlockNumber(s, row, column)))->width();
    return 0;
}

int64_t OG2GridFileDecoder::getBlockRowHeight(uint32_t s, uint32_t row)
{
    const Grid& g = grids_.at(s);
    if (row + 1 < g.rows())
        return g.rowStarts[row + 1] - g.rowStarts[row];
    for (uint32_t column = 0; column < g.columns(); ++column)
        if (!isBlockAbsent(s, row, column))
            return getBlock(s, uint32_t(getBlockNumber(s, row, column)))->height();
    return 0;
}

CountedPointer<OG2BlockIterator> OG2GridFileDecoder::makeBlockIterator(uint32_t subband, const ImageRect& rect)
{
    // The iterator keeps a reference to this decoder and must not outlive it.
    CountedPointer<OG2BlockIterator> iterator(new OG2RegionBlockIterator(*this));
    iterator->start(subband, rect);
    return iterator;
}

std::unique_ptr<OG2Decoder> OG2GridFileDecoder::clone()
{
    // The copy re-reads the header, subbands and grid through its own duplicate stream.
    return std::make_unique<OG2GridFileDecoder>(duplicateStream(), dither_, keepsStreamOpen(), usesBlockCache());
}

void OG2RegionBlockIterator::start(uint32_t subband, const ImageRect& rect)
{
    subband_ = subband;
    // Reset first, so a subband without blocks yields nothing.
    current_ = nullptr;
    active_ = false;
    if (decoder_.getSubband(subband).blockCount() == 0)
        return;
    const auto& g = decoder_.grids_.at(subband);
    firstColumn_ = OG2GridFileDecoder::locateInterval(rect.x0, g.columnStarts, g.widestColumn);
    lastColumn_ = OG2GridFileDecoder::locateInterval(rect.x1, g.columnStarts, g.widestColumn);
    firstRow_ = OG2GridFileDecoder::locateInterval(rect.y0, g.rowStarts, g.tallestRow);
    lastRow_ = OG2GridFileDecoder::locateInterval(rect.y1, g.rowStarts, g.tallestRow);
    column_ = firstColumn_;
    row_ = firstRow_;
    active_ = true;
    next();
}

void OG2RegionBlockIterator::next()
{
    current_ = nullptr;
    if (!active_)
        return;
    const auto& g = decoder_.grids_.at(subband_);
    while (column_ <= lastColumn_) {
        while (row_ <= lastRow_) {
            const int32_t number = g.table[size_t(column_) * g.rows() + row_];
            // Advanced before returning, so the next call resumes after this cell, going column by
            // column.
            ++row_;
            if (number != INT_MAX) {
                current_ = decoder_.getBlock(subband_, uint32_t(number));
                return;
            }
        }
        row_ = firstRow_;
        ++column_;
    }
    active_ = false;
}

} // namespace Quorvel
