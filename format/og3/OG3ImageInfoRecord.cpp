/*
 * Fills in and checks the derived layout of an OG3 image record. derive turns the stored width,
 * height, level count and block size into a subband table (sizes, block rows and columns) and a
 * block total. validate repeats the same halving in 64 bits and refuses records whose counts would
 * not fit the narrower fields derive writes. The block helpers convert between a block number and
 * its row and column within one subband, and find the size of edge blocks.
 */
#include "format/og3/OG3ImageInfoRecord.h"

#include "format/og3/OG3SampleType.h"

#include <algorithm>

namespace Quorvel {

void OG3ImageInfoRecord::derive()
{
    significantBitCount = static_cast<uint8_t>(significantBitsOfSampleType(dataType));
    // Example: 3 levels give 13 subbands.
    subbandCount = static_cast<uint8_t>(4 * levelCount + 1);
    if (!cropped) {
        // Sizes beyond 31 bits come from damaged files and are refused by validate; until then
        // the corner must not overflow.
        cropX0 = 0;
        cropY0 = 0;
        // Width 10 gives a last column of 9, and a width of 2^32-1 is capped at INT32_MAX instead
        // of wrapping negative.
        cropX1 = static_cast<int32_t>(std::min<uint32_t>(width, uint32_t(INT32_MAX) + 1) - 1);
        cropY1 = static_cast<int32_t>(std::min<uint32_t>(height, uint32_t(INT32_MAX) + 1) - 1);
    }
    subbands_.assign(size_t(4) * levelCount + 1, OG3SubbandEntry{});
    uint32_t w = width;
    uint32_t h = height;
    // Walks from the finest level (the highest indices) toward the coarsest, halving each time.
    // The low halves round up and the high halves round down. Example: 5x3 with one level gives
    // subband 4 = 2x1, 3 = 3x1, 2 = 2x2, 1 = 3x2, then subband 0 = 3x2.
    for (int i = 4 * levelCount; i > 0; i -= 4) {
        const uint32_t wl = (w + 1) / 2, wh = w / 2, hl = (h + 1) / 2, hh = h / 2;
        subbands_[size_t(i)] = {wh, hh, 0, 0};
        subbands_[size_t(i - 1)] = {wl, hh, 0, 0};
        subbands_[size_t(i - 2)] = {wh, hl, 0, 0};
        subbands_[size_t(i - 3)] = {wl, hl, 0, 0};
        w = wl;
        h = hl;
    }
    subbands_[0] = {w, h, 0, 0};
    totalBlockCount = 0;
    for (OG3SubbandEntry& e : subbands_) {
        // With blockSize 0 the rows and columns stay 0, so there is no division by zero and the
        // total stays 0; validate refuses such a record. Example: width 100, block 64 gives 2
        // columns.
        if (blockSize != 0) {
            e.blockRows = static_cast<uint16_t>((e.height + blockSize - 1) / blockSize);
            e.blockColumns = static_cast<uint16_t>((e.width + blockSize - 1) / blockSize);
        }
        totalBlockCount += uint32_t(e.blockRows) * e.blockColumns;
    }
}

int OG3ImageInfoRecord::validate() const
{
    constexpr int kMalformed = 2005;
    if (width == 0 || height == 0 || blockSize == 0 || bandCount == 0 || bitPlaneCount == 0)
        return kMalformed;
    // Sizes travel as int through the readers and stages.
    if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX))
        return kMalformed;
    if (levelCount > kMaxLevelCount || bytesOfSampleType(dataType) == 0)
        return kMalformed;
    if (uint32_t(bandCount) * bitPlaneCount > kMaxEntriesPerBlock)
        return kMalformed;
    // The subband table as derive builds it, in 64 bits, so that nothing truncates.
    uint64_t total = 0;
    // Uses the same ceiling division as derive. It fails when rows or columns would not fit
    // derive's 16-bit fields, or when one subband's blocks would not fit an int.
    const auto addSubband = [&](uint64_t w, uint64_t h) {
        const uint64_t rows = (h + blockSize - 1) / blockSize;
        const uint64_t columns = (w + blockSize - 1) / blockSize;
        if (rows > UINT16_MAX || columns > UINT16_MAX || rows * columns > uint64_t(INT32_MAX))
            return false;
        total += rows * columns;
        return true;
    };
    uint64_t w = width, h = height;
    // Visits the subbands in the same order, with the same rounding as derive, so the sizes
    // checked are the sizes derive will store.
    for (int level = levelCount; level > 0; --level) {
        const uint64_t wl = (w + 1) / 2, wh = w / 2, hl = (h + 1) / 2, hh = h / 2;
        if (!addSubband(wh, hh) || !addSubband(wl, hh) || !addSubband(wh, hl) || !addSubband(wl, hl))
            return kMalformed;
        w = wl;
        h = hl;
    }
    // The coarsest low band comes last; the sum must fit the 32-bit totalBlockCount.
    if (!addSubband(w, h) || total > UINT32_MAX)
        return kMalformed;
    if (cropped) {
        if (cropLevel > levelCount || cropX0 < 0 || cropY0 < 0 || cropX1 < cropX0 || cropY1 < cropY0)
            return kMalformed;
        // Crop corners are in the crop level's pixels, and each level halves the size rounding up.
        // Example: width 10 at cropLevel 1 gives (9>>1)+1 = 5, and at cropLevel 2 gives 3.
        const int64_t levelWidth = ((int64_t(width) - 1) >> cropLevel) + 1;
        const int64_t levelHeight = ((int64_t(height) - 1) >> cropLevel) + 1;
        if (cropX1 >= levelWidth || cropY1 >= levelHeight)
            return kMalformed;
    }
    return 0;
}

bool OG3ImageInfoRecord::operator==(const OG3ImageInfoRecord& o) const
{
    return imageIndex == o.imageIndex && reserved == o.reserved && levelCount == o.levelCount &&
           width == o.width && height == o.height && blockSize == o.blockSize &&
           bandCount == o.bandCount && bitPlaneCount == o.bitPlaneCount && dataType == o.dataType &&
           sampleMin == o.sampleMin && sampleMax == o.sampleMax && colourCode == o.colourCode &&
           parameterA == o.parameterA && parameterB == o.parameterB && parameterD == o.parameterD &&
           parameterE == o.parameterE && parameterC == o.parameterC && gridOffsetX == o.gridOffsetX &&
           gridOffsetY == o.gridOffsetY && cropX0 == o.cropX0 && cropY0 == o.cropY0 &&
           cropX1 == o.cropX1 && cropY1 == o.cropY1 && cropLevel == o.cropLevel &&
           cropped == o.cropped && bit2Flag == o.bit2Flag && auxFieldWidth == o.auxFieldWidth && blockOrderKind == o.blockOrderKind &&
           blockLayout == o.blockLayout;
}

int OG3ImageInfoRecord::significantBits() const
{
    return significantBitsOfSampleType(dataType);
}

int OG3ImageInfoRecord::bytesPerSample() const
{
    return bytesOfSampleType(dataType);
}

int OG3ImageInfoRecord::getRangeBits() const
{
    // The span always includes zero. Example: min -5, max 100 gives a span of 105, which is 7
    // bits; min 0, max 255 gives 8 bits; min and max both 0 give 0 bits.
    const int64_t lo = std::min<int64_t>(sampleMin, 0);
    const int64_t hi = std::max<int64_t>(sampleMax, 0);
    int bits = 0;
    for (uint64_t span = uint64_t(hi - lo); span != 0; span >>= 1)
        ++bits;
    return bits;
}

uint32_t OG3ImageInfoRecord::getBlockNumber(int s, uint32_t row, uint32_t column) const
{
    // Blocks are numbered row by row. Example: row 1, column 2 in a subband 3 columns wide gives
    // block 5.
    return row * subband(s).blockColumns + column;
}

void OG3ImageInfoRecord::getBlockPosition(int s, uint32_t blockNumber, uint32_t& row, uint32_t& column) const
{
    // A floor of 1 avoids dividing by zero for a subband with no columns, as happens when
    // blockSize is 0 or derive has not run.
    const uint32_t across = std::max<uint32_t>(subband(s).blockColumns, 1);
    row = blockNumber / across;
    column = blockNumber % across;
}

void OG3ImageInfoRecord::getBlockSize(int s, uint32_t blockNumber, uint32_t& w, uint32_t& h) const
{
    const OG3SubbandEntry& e = subband(s);
    uint32_t row = 0, column = 0;
    getBlockPosition(s, blockNumber, row, column);
    w = blockSize;
    h = blockSize;
    // The last column and row hold the remainder. Example: a width of 100 with blocks of 64 gives
    // column 1 a width of 36.
    if (column + 1 >= e.blockColumns)
        w = e.width - column * blockSize;
    if (row + 1 >= e.blockRows)
        h = e.height - row * blockSize;
}

} // namespace Quorvel
