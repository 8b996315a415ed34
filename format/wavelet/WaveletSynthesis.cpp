#include "format/wavelet/WaveletSynthesis.h"

#include "format/wavelet/Lifting53.h"

#include <algorithm>
#include <cstring>

namespace Quorvel {

namespace {
constexpr int kStatusOutside = 2009;
// The file's levels and a magnification of up to 2^128.
constexpr int kMaxLevels = 255 + 128;
} // namespace

// A few rows of one band set, tagged with their row index and reused least recently used first.
class RowCache {
public:
    void init(int slots, int bands, size_t width)
    {
        slots_ = slots;
        bands_ = bands;
        width_ = width;
        tags_.assign(size_t(slots), -1);
        stamps_.assign(size_t(slots), 0);
        storage_.assign(size_t(slots) * size_t(bands) * width, 0);
    }
    void clear() { std::fill(tags_.begin(), tags_.end(), -1); }
    // The slot holding row i, or -1.
    int find(int32_t i)
    {
        for (int s = 0; s < slots_; ++s) {
            if (tags_[size_t(s)] == i) {
                stamps_[size_t(s)] = ++clock_;
                return s;
            }
        }
        return -1;
    }
    // A slot for row i, taken from the least recently used one.
    int claim(int32_t i)
    {
        int victim = 0;
        for (int s = 1; s < slots_; ++s)
            if (stamps_[size_t(s)] < stamps_[size_t(victim)])
                victim = s;
        tags_[size_t(victim)] = i;
        stamps_[size_t(victim)] = ++clock_;
        return victim;
    }
    int32_t* row(int slot, int band) { return storage_.data() + (size_t(slot) * size_t(bands_) + size_t(band)) * width_; }

private:
    int slots_ = 0;
    int bands_ = 0;
    size_t width_ = 0;
    uint64_t clock_ = 0;
    std::vector<int32_t> tags_;
    std::vector<uint64_t> stamps_;
    std::vector<int32_t> storage_;
};

// One level of the synthesis: makes rows of its output (its columns p..q, valid in a..b) from
// rows of its low-pass input (the coarser level plus the refinement band) and its three
// high-pass subbands.
class LevelSynthesis {
public:
    LevelSynthesis(int level, int32_t width, int32_t height, int bands, LevelSynthesis* coarser)
        : level_(level), width_(width), height_(height), bands_(bands), coarser_(coarser)
    {
    }

    // Sets the output columns needed and returns the low-pass input columns this needs.
    void setColumns(int32_t a, int32_t b, int32_t& lowFirst, int32_t& lowLast)
    {
        const int32_t n = width_;
        const int32_t e0 = a & ~1;
        const int32_t e1 = (b % 2 == 0) ? b : (b + 1 <= n - 1 ? b + 1 : b - 1);
        p_ = std::max(0, e0 - 1);
        q_ = std::min(n - 1, e1 + 1);
        lowFirst_ = (p_ + 1) / 2;
        lowLast_ = q_ / 2;
        highFirst_ = p_ / 2;
        highLast_ = q_ >= 1 ? (q_ - 1) / 2 : -1;
        lowFirst = lowFirst_;
        lowLast = lowLast_;
        const size_t w = size_t(q_ - p_ + 1);
        inputRows_.init(6, bands_, w);
        evenRows_.init(3, bands_, w);
        output_.assign(size_t(bands_) * w, 0);
    }

    int32_t firstColumn() const { return p_; }

    void reset()
    {
        inputRows_.clear();
        evenRows_.clear();
    }

    // Output row i: per band a pointer addressing column p (valid until the next call).
    int row(int32_t i, SubbandRowSource& source, int32_t** out)
    {
        const size_t w = size_t(q_ - p_ + 1);
        if (height_ == 1 || i % 2 == 0) {
            int slot = 0;
            if (const int status = evenRow(i, source, slot))
                return status;
            for (int b = 0; b < bands_; ++b)
                std::memcpy(outputRow(b), evenRows_.row(slot, b), w * sizeof(int32_t));
        } else {
            int before = 0, after = 0, odd = 0;
            if (const int status = evenRow(i - 1, source, before))
                return status;
            after = before;
            if (i + 1 < height_) {
                if (const int status = evenRow(i + 1, source, after))
                    return status;
                // The row before may have been pushed out by the one after.
                if (evenRows_.find(i - 1) < 0) {
                    if (const int status = evenRow(i - 1, source, before))
                        return status;
                } else {
                    before = evenRows_.find(i - 1);
                }
            }
            if (const int status = inputRow(i, source, odd))
                return status;
            for (int b = 0; b < bands_; ++b) {
                const int32_t* e0 = evenRows_.row(before, b);
                const int32_t* e1 = evenRows_.row(after, b);
                const int32_t* y = inputRows_.row(odd, b);
                int32_t* o = outputRow(b);
                for (size_t x = 0; x < w; ++x)
                    o[x] = wrapAdd(y[x], roundHalf(wrapAdd(e0[x], e1[x])));
            }
        }
        for (int b = 0; b < bands_; ++b) {
            liftHorizontal(outputRow(b));
            out[b] = outputRow(b);
        }
        return 0;
    }

private:
    int32_t* outputRow(int band) { return output_.data() + size_t(band) * size_t(q_ - p_ + 1); }

    // Row i (even) after the vertical step, before the horizontal one.
    int evenRow(int32_t i, SubbandRowSource& source, int& slot)
    {
        slot = evenRows_.find(i);
        if (slot >= 0)
            return 0;
        const size_t w = size_t(q_ - p_ + 1);
        int mid = 0, left = 0, right = 0;
        if (const int status = inputRow(i, source, mid))
            return status;
        if (height_ == 1) {
            slot = evenRows_.claim(i);
            for (int b = 0; b < bands_; ++b)
                std::memcpy(evenRows_.row(slot, b), inputRows_.row(mid, b), w * sizeof(int32_t));
            return 0;
        }
        // Whole-sample symmetric extension: row -1 is row 1, row n is row n - 2.
        const int32_t above = i > 0 ? i - 1 : 1;
        const int32_t below = i + 1 < height_ ? i + 1 : i - 1;
        if (const int status = inputRow(above, source, left))
            return status;
        if (const int status = inputRow(below, source, right))
            return status;
        mid = inputRows_.find(i);
        left = inputRows_.find(above);
        slot = evenRows_.claim(i);
        for (int b = 0; b < bands_; ++b) {
            const int32_t* yl = inputRows_.row(left, b);
            const int32_t* ym = inputRows_.row(mid, b);
            const int32_t* yr = inputRows_.row(right, b);
            int32_t* e = evenRows_.row(slot, b);
            for (size_t x = 0; x < w; ++x)
                e[x] = wrapSub(ym[x], roundQuarter(wrapAdd(yl[x], yr[x])));
        }
        return 0;
    }

    // Input row i: the interleaved subband rows (low-pass samples at even columns).
    int inputRow(int32_t i, SubbandRowSource& source, int& slot)
    {
        slot = inputRows_.find(i);
        if (slot >= 0)
            return 0;
        slot = inputRows_.claim(i);
        const int32_t m = i / 2;
        const int k = level_;
        std::vector<int32_t*>& rows = scratch_;
        rows.assign(size_t(bands_), nullptr);
        const int lowSubband = (i % 2 == 0) ? 4 * k - 3 : 4 * k - 1;
        const int highSubband = (i % 2 == 0) ? 4 * k - 2 : 4 * k;
        const int32_t lowCount = lowLast_ - lowFirst_ + 1;
        if (i % 2 == 0) {
            // The coarser result first, then the refinement band added to it.
            if (coarser_) {
                if (const int status = coarser_->row(m, source, rows.data()))
                    return fail(slot, status);
                const int32_t offset = lowFirst_ - coarser_->firstColumn();
                for (int b = 0; b < bands_; ++b)
                    spread(inputRows_.row(slot, b), rows[size_t(b)] + offset, lowCount, 0);
            } else {
                if (const int status = source.getRows(rows.data(), 0, m, lowFirst_, lowLast_))
                    return fail(slot, status);
                for (int b = 0; b < bands_; ++b)
                    spread(inputRows_.row(slot, b), rows[size_t(b)], lowCount, 0);
            }
            if (const int status = source.getRows(rows.data(), lowSubband, m, lowFirst_, lowLast_))
                return fail(slot, status);
            for (int b = 0; b < bands_; ++b) {
                int32_t* y = inputRows_.row(slot, b) + (2 * lowFirst_ - p_);
                const int32_t* r = rows[size_t(b)];
                for (int32_t c = 0; c < lowCount; ++c)
                    y[2 * c] = wrapAdd(y[2 * c], r[c]);
            }
        } else {
            if (const int status = source.getRows(rows.data(), lowSubband, m, lowFirst_, lowLast_))
                return fail(slot, status);
            for (int b = 0; b < bands_; ++b)
                spread(inputRows_.row(slot, b), rows[size_t(b)], lowCount, 0);
        }
        if (highFirst_ <= highLast_) {
            if (const int status = source.getRows(rows.data(), highSubband, m, highFirst_, highLast_))
                return fail(slot, status);
            for (int b = 0; b < bands_; ++b)
                spread(inputRows_.row(slot, b), rows[size_t(b)], highLast_ - highFirst_ + 1, 1);
        }
        return 0;
    }

    int fail(int slot, int status)
    {
        (void)slot;
        inputRows_.clear();
        evenRows_.clear();
        return status;
    }

    // Puts count samples at the even (parity 0) or odd (parity 1) columns of a work row.
    void spread(int32_t* row, const int32_t* from, int32_t count, int parity)
    {
        const int32_t first = parity == 0 ? lowFirst_ : highFirst_;
        int32_t* to = row + (2 * first + parity - p_);
        for (int32_t c = 0; c < count; ++c)
            to[2 * c] = from[c];
    }

    // The horizontal steps over columns p..q of the level (width n): even columns first, then
    // odd ones; columns at the ends of p..q that lack a neighbour are left, as nobody needs them.
    void liftHorizontal(int32_t* row)
    {
        const int32_t n = width_;
        if (n < 2)
            return;
        int32_t* x = row - p_;   // x[i] addresses column i
        const int32_t p = p_, q = q_;
        int32_t i = p + (p & 1);
        if (i == 0) {
            x[0] = wrapSub(x[0], roundQuarter(wrapAdd(x[1], x[1])));
            i = 2;
        }
        for (; i + 1 <= q; i += 2)
            x[i] = wrapSub(x[i], roundQuarter(wrapAdd(x[i - 1], x[i + 1])));
        if (i == q)   // only at the image's last column
            x[i] = wrapSub(x[i], roundQuarter(wrapAdd(x[i - 1], x[i - 1])));
        i = (p & 1) ? p + 2 : p + 1;
        for (; i + 1 <= q; i += 2)
            x[i] = wrapAdd(x[i], roundHalf(wrapAdd(x[i - 1], x[i + 1])));
        if (i == q && q == n - 1)
            x[i] = wrapAdd(x[i], roundHalf(wrapAdd(x[i - 1], x[i - 1])));
    }

    int level_;
    int32_t width_, height_;
    int bands_;
    LevelSynthesis* coarser_;
    int32_t p_ = 0, q_ = 0;
    int32_t lowFirst_ = 0, lowLast_ = -1, highFirst_ = 0, highLast_ = -1;
    RowCache inputRows_;
    RowCache evenRows_;
    std::vector<int32_t> output_;
    std::vector<int32_t*> scratch_;
};

WaveletSynthesis::WaveletSynthesis(int levels, int32_t outputWidth, int32_t outputHeight, int bands,
                                   int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                                   int skippedLevels)
    : levels_(levels), skipped_(skippedLevels), bands_(bands),
      firstColumn_(firstColumn), firstRow_(firstRow), lastColumn_(lastColumn), lastRow_(lastRow)
{
    // Levels of one or two samples are synthesised with the same symmetric extension as longer
    // ones; a negative skip is a magnified read, whose finer detail bands are zero.
    if (outputWidth < 1 || outputHeight < 1 || bands <= 0 || levels < 0 || levels > kMaxLevels)
        return;
    if (firstColumn < 0 || firstRow < 0 || lastColumn < firstColumn || lastRow < firstRow ||
        lastColumn >= outputWidth || lastRow >= outputHeight)
        return;
    rowPointers_.assign(size_t(bands), nullptr);
    // Level sizes, finest first: each coarser level's output is the finer one's low-pass input.
    std::vector<int32_t> widths(size_t(levels) + 1), heights(size_t(levels) + 1);
    widths[size_t(levels)] = outputWidth;
    heights[size_t(levels)] = outputHeight;
    for (int k = levels; k >= 1; --k) {
        widths[size_t(k - 1)] = (widths[size_t(k)] + 1) / 2;
        heights[size_t(k - 1)] = (heights[size_t(k)] + 1) / 2;
    }
    for (int k = 1; k <= levels; ++k) {
        LevelSynthesis* coarser = k > 1 ? levelSynthesis_.back().get() : nullptr;
        levelSynthesis_.push_back(
            std::make_unique<LevelSynthesis>(k, widths[size_t(k)], heights[size_t(k)], bands, coarser));
    }
    int32_t a = firstColumn, b = lastColumn;
    for (int k = levels; k >= 1; --k)
        levelSynthesis_[size_t(k - 1)]->setColumns(a, b, a, b);
    // The last subband row each level reads: an output row y needs input rows up to y + 1, and
    // up to y + 2 when y is odd; input row i comes from subband row i / 2.
    int32_t last = lastRow;
    if (levels == 0)
        expectedRows_.emplace_back(0, lastRow);
    else if (skippedLevels > 0)
        expectedRows_.emplace_back(4 * levels + 1, lastRow);
    for (int k = levels; k >= 1; --k) {
        const int32_t input = std::min(heights[size_t(k)] - 1, last + (last % 2 ? 2 : 1));
        last = input / 2;
        for (int s = 4 * k - 3; s <= 4 * k; ++s)
            expectedRows_.emplace_back(s, last);
        if (k == 1)
            expectedRows_.emplace_back(0, last);
    }
    valid_ = true;
}

WaveletSynthesis::~WaveletSynthesis() = default;

int WaveletSynthesis::produceRows(int32_t firstRow, int32_t lastRow, int32_t* const* bandRows, ptrdiff_t rowStride,
                                  SubbandRowSource& source)
{
    if (!valid_ || firstRow < firstRow_ || lastRow > lastRow_ || lastRow < firstRow)
        return kStatusOutside;
    for (const auto& [subband, last] : expectedRows_)
        source.expectRows(subband, last);
    const int32_t count = lastColumn_ - firstColumn_ + 1;
    const bool addRefinement = levels_ >= 1 && skipped_ > 0;
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        const ptrdiff_t at = (y - firstRow) * rowStride;
        if (levels_ == 0) {
            if (const int status = source.getRows(rowPointers_.data(), 0, y, firstColumn_, lastColumn_))
                return status;
            for (int b = 0; b < bands_; ++b)
                std::memcpy(bandRows[b] + at, rowPointers_[size_t(b)], size_t(count) * sizeof(int32_t));
            continue;
        }
        LevelSynthesis& finest = *levelSynthesis_.back();
        if (const int status = finest.row(y, source, rowPointers_.data())) {
            for (auto& level : levelSynthesis_)
                level->reset();
            return status;
        }
        const int32_t offset = firstColumn_ - finest.firstColumn();
        for (int b = 0; b < bands_; ++b)
            std::memcpy(bandRows[b] + at, rowPointers_[size_t(b)] + offset, size_t(count) * sizeof(int32_t));
        if (addRefinement) {
            if (const int status =
                    source.getRows(rowPointers_.data(), 4 * levels_ + 1, y, firstColumn_, lastColumn_))
                return status;
            for (int b = 0; b < bands_; ++b) {
                int32_t* out = bandRows[b] + at;
                const int32_t* r = rowPointers_[size_t(b)];
                for (int32_t c = 0; c < count; ++c)
                    out[c] = wrapAdd(out[c], r[c]);
            }
        }
    }
    return 0;
}

} // namespace Quorvel
