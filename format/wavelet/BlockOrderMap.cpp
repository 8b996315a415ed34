/*
 * Numbers the code blocks of a multi-level subband layout in the order a line-based analysis
 * completes them, and maps positions back to blocks. The constructor derives each subband's
 * height, blocks across and whole block rows, halving the size level by level. forward computes a
 * block's position from these counts in closed form; inverse searches with forward and caches its
 * last answer. Positions of every whole block row come first; after all of them, the last partial
 * block row of each subband follows, in subband order.
 */
#include "format/wavelet/BlockOrderMap.h"

#include <algorithm>

namespace Quorvel {

BlockOrderMap::BlockOrderMap(uint32_t blockSize, int levels, uint32_t height, uint32_t width)
    : blockSize_(blockSize == 0 ? 1 : blockSize), levels_(levels), height_(height), width_(width)
{
    // Level i owns subbands 4i-3 to 4i, and subband 0 copies the sizes of subband 1. groups_[i] is
    // the number of blocks in one block row across all of level i's subbands, plus subband 0 at
    // level 1.
    const size_t subbands = size_t(4 * levels + 1);
    heights_.assign(subbands, 0);
    across_.assign(subbands, 0);
    fullRows_.assign(subbands, 0);
    groups_.assign(size_t(levels) + 1, 0);
    partialOffset_.assign(subbands, 0);
    const uint32_t b = blockSize_;
    // A zero width still counts as one block across.
    auto acrossOf = [b](uint32_t w) { return w == 0 ? 1u : (w - 1) / b + 1; };
    uint32_t w = width, h = height;
    // Runs from level `levels` down to 1. Subbands 4i-3 and 4i-2 take the rounded-up half height,
    // and 4i-1 and 4i take the rounded-down half. The low halves then become the size of the next
    // level.
    for (int i = levels; i >= 1; --i) {
        const uint32_t hl = (h + 1) / 2, hh = h / 2, wl = (w + 1) / 2, wh = w / 2;
        const int s = 4 * i;
        heights_[size_t(s - 3)] = hl;
        heights_[size_t(s - 2)] = hl;
        heights_[size_t(s - 1)] = hh;
        heights_[size_t(s)] = hh;
        across_[size_t(s - 3)] = acrossOf(wl);
        across_[size_t(s - 1)] = acrossOf(wl);
        across_[size_t(s - 2)] = acrossOf(wh);
        across_[size_t(s)] = acrossOf(wh);
        for (int j = s - 3; j <= s; ++j) {
            fullRows_[size_t(j)] = heights_[size_t(j)] / b;
            groups_[size_t(i)] += across_[size_t(j)];
        }
        w = wl;
        h = hl;
    }
    if (levels >= 1) {
        heights_[0] = heights_[1];
        across_[0] = across_[1];
        fullRows_[0] = fullRows_[1];
        groups_[1] += across_[0];
    } else {
        heights_[0] = height;
        across_[0] = acrossOf(width);
        fullRows_[0] = height / b;
    }
    // Example: a 100x100 image, one level, block size 32. Every subband is 50x50, 2 blocks across,
    // with 1 whole row, so groups_[1] is 10 and fullTotal_ is 10. The partial offsets are 0, 2, 4,
    // 6, 8, which gives blockCount_ 20.
    uint64_t partial = 0;
    for (size_t s = 0; s < subbands; ++s) {
        fullTotal_ += uint64_t(fullRows_[s]) * across_[s];
        partialOffset_[s] = partial;
        if (heights_[s] % b != 0)
            partial += across_[s];
    }
    blockCount_ = fullTotal_ + partial;
}

uint32_t BlockOrderMap::blockRows(int subband) const
{
    const uint32_t h = heights_[size_t(subband)];
    // Rounds up: a height of 50 with block size 32 gives 2 rows.
    return h / blockSize_ + (h % blockSize_ ? 1 : 0);
}

uint64_t BlockOrderMap::forward(int s, uint32_t r, uint32_t c) const
{
    const uint64_t b = blockSize_;
    if (levels_ == 0)
        return uint64_t(r) * across_[0] + c;
    // A row at or past fullRows_ is the partial row, placed after all whole rows.
    if (r >= fullRows_[size_t(s)])
        return fullTotal_ + partialOffset_[size_t(s)] + c;
    const int i = s == 0 ? 1 : (s + 3) / 4;
    const int g = s == 0 ? 0 : s - 4 * (i - 1);
    // Each earlier row of this level holds groups_[i] blocks, and the subbands before s in the
    // same row come next. In the example, forward(2, 0, 1) is 1 + 2 (subband 0) + 2 (subband 1) =
    // 5.
    uint64_t F = c + uint64_t(r) * groups_[size_t(i)];
    if (i == 1 && g >= 1)
        F += across_[0];
    if (g >= 2)
        F += across_[size_t(4 * i - 3)];
    if (g >= 3)
        F += across_[size_t(4 * i - 2)];
    if (g == 4)
        F += across_[size_t(4 * i - 1)];
    // n is the last line of block row r. For subbands 4i-1 and 4i it is one line further while the
    // level's low-height subband reaches past it.
    uint64_t n = (uint64_t(r) + 1) * b - 1;
    if (g >= 3 && (uint64_t(r) + 1) * b < heights_[size_t(s - 2)])
        n = (uint64_t(r) + 1) * b;
    uint64_t h = n;
    // Adds the whole block rows of each finer level completed by then, with the line count
    // becoming min(2h + 3, that level's low height). When that count ends on a block boundary, the
    // blocks of subbands 4v-1 and 4v in that row are taken back out.
    for (int v = i + 1; v <= levels_; ++v) {
        const uint64_t low = heights_[size_t(4 * v - 3)];
        h = std::min(2 * h + 3, low);
        F += (h / b) * groups_[size_t(v)];
        if (h % b == 0 && (h < low || heights_[size_t(4 * v - 1)] < low))
            F -= uint64_t(across_[size_t(4 * v - 1)]) + across_[size_t(4 * v)];
    }
    // For coarser levels, line n maps to (n - 3) / 2, and their complete rows are added the same
    // way; the walk stops once n drops below 3.
    for (int v = i - 1; v >= 1 && n >= 3; --v) {
        n = (n - 3) >> 1;
        F += ((n + 1) / b) * groups_[size_t(v)];
        if ((n + 1) % b == 0)
            F -= uint64_t(across_[size_t(4 * v - 1)]) + across_[size_t(4 * v)];
    }
    return F;
}

bool BlockOrderMap::inverse(uint64_t p, int& subband, uint32_t& row, uint32_t& column) const
{
    // Positions at or past blockCount_ have no block.
    if (p >= blockCount_)
        return false;
    if (levels_ == 0) {
        subband = 0;
        row = uint32_t(p / across_[0]);
        column = uint32_t(p % across_[0]);
        return true;
    }
    // A walk asks for consecutive positions: most lie next to the last answer in the same row.
    if (p == cachedPosition_ + 1 && cachedColumn_ + 1 < across_[size_t(cachedSubband_)] &&
        forward(cachedSubband_, cachedRow_, cachedColumn_ + 1) == p) {
        // Used only when forward confirms that the cached row's next column is exactly this
        // position.
        cachedPosition_ = p;
        ++cachedColumn_;
        subband = cachedSubband_;
        row = cachedRow_;
        column = cachedColumn_;
        return true;
    }
    const int subbands = 4 * levels_ + 1;
    bool found = false;
    // Each subband whose height is not a multiple of the block size owns the partial positions
    // from partialOffset_ up to that offset plus its blocks across.
    if (p >= fullTotal_) {
        const uint64_t q = p - fullTotal_;
        for (int s = 0; s < subbands && !found; ++s) {
            if (heights_[size_t(s)] % blockSize_ != 0 && q >= partialOffset_[size_t(s)] &&
                q < partialOffset_[size_t(s)] + across_[size_t(s)]) {
                subband = s;
                row = fullRows_[size_t(s)];
                column = uint32_t(q - partialOffset_[size_t(s)]);
                found = true;
            }
        }
    } else {
        // The position of a row's first block grows with the row: search each subband's rows.
        for (int s = 0; s < subbands && !found; ++s) {
            if (fullRows_[size_t(s)] == 0)
                continue;
            // Finds the last row whose first block is at or before p. mid rounds up so that lo =
            // mid always makes progress.
            uint32_t lo = 0, hi = fullRows_[size_t(s)] - 1;
            if (forward(s, 0, 0) > p)
                continue;
            while (lo < hi) {
                const uint32_t mid = lo + (hi - lo + 1) / 2;
                if (forward(s, mid, 0) <= p)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            const uint64_t first = forward(s, lo, 0);
            // p may lie past this row's blocks, inside another subband's; the scan then moves on.
            // In the example, p = 5 fails for subband 0 (first 0) and subband 1 (first 2), then
            // gives subband 2, row 0, column 1.
            if (p - first < across_[size_t(s)]) {
                subband = s;
                row = lo;
                column = uint32_t(p - first);
                found = true;
            }
        }
    }
    // The cache is only updated on success.
    if (found) {
        cachedPosition_ = p;
        cachedSubband_ = subband;
        cachedRow_ = row;
        cachedColumn_ = column;
    }
    return found;
}

} // namespace Quorvel
