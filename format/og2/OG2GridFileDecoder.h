#pragma once
// A file decoder that derives, per subband, the grid of columns and rows its blocks form, so
// that a rectangle's blocks are found without reading the others.
#include "format/og2/OG2Decoder.h"

#include <climits>

namespace Quorvel {

class OG2GridFileDecoder : public OG2FileDecoder {
public:
    // The file decoder's construction, then the grid of every subband. Block layouts whose
    // column and row count outgrows their block count many times over are refused (8004).
    OG2GridFileDecoder(QVStream* stream, bool ditherAllowed, bool keepOpen, bool blockCache);

    CountedPointer<OG2BlockIterator> makeBlockIterator(uint32_t subband, const ImageRect& rect) override;
    std::unique_ptr<OG2Decoder> clone() override;

    uint32_t getBlockRowCount(uint32_t s) const { return grids_.at(s).rows(); }
    uint32_t getBlockColumnCount(uint32_t s) const { return grids_.at(s).columns(); }
    int64_t getBlockRowHeight(uint32_t s, uint32_t row);
    int64_t getBlockColumnWidth(uint32_t s, uint32_t column);
    bool isBlockAbsent(uint32_t s, uint32_t row, uint32_t column) const
    {
        return getBlockNumber(s, row, column) == INT_MAX;
    }
    int32_t getBlockNumber(uint32_t s, uint32_t row, uint32_t column) const
    {
        const Grid& g = grids_.at(s);
        return g.table.at(size_t(column) * g.rows() + row);
    }

    // The column or row holding v: the largest i with starts[i] <= v.
    static uint32_t locateInterval(int64_t v, const std::vector<int64_t>& starts, int64_t nominal);

private:
    friend class OG2RegionBlockIterator;
    struct Grid {
        std::vector<int64_t> columnStarts, rowStarts;
        int64_t widestColumn = 0, tallestRow = 0;
        std::vector<int32_t> table;   // column-major: column x rows + row; INT_MAX where no block starts
        uint32_t columns() const { return uint32_t(columnStarts.size()); }
        uint32_t rows() const { return uint32_t(rowStarts.size()); }
    };
    void buildGrid();

    std::vector<Grid> grids_;
};

class OG2RegionBlockIterator : public OG2BlockIterator {
public:
    explicit OG2RegionBlockIterator(OG2GridFileDecoder& decoder) : decoder_(decoder) {}
    void start(uint32_t subband, const ImageRect& rect) override;
    void next() override;

private:
    OG2GridFileDecoder& decoder_;
    uint32_t subband_ = 0;
    uint32_t firstColumn_ = 0, lastColumn_ = 0, firstRow_ = 0, lastRow_ = 0;
    uint32_t column_ = 0, row_ = 0;
    bool active_ = false;
};

} // namespace Quorvel
