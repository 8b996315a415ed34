/*
 * Works out which samples of one code block a decode of a possibly cropped image needs.
 * CodeBlockGeometry copies image and crop data from the record and asks it for the block's
 * position and size. CodeBlockWindow maps that crop rectangle down to the block's subband with
 * levelRange, then intersects the result with the block's extent.
 */
#include "format/wavelet/CodeBlockGeometry.h"

#include "format/og3/OG3ImageInfoRecord.h"

#include <algorithm>

namespace Quorvel {

int subbandLevelAndOrientation(int subband, int levels, bool& xHighPass, bool& yHighPass)
{
    const int s = std::max(subband, 1);
    switch (s % 4) {
    case 1: xHighPass = false; yHighPass = false; break;
    case 2: xHighPass = true; yHighPass = false; break;
    case 3: xHighPass = false; yHighPass = true; break;
    default: xHighPass = true; yHighPass = true; break;
    }
    // Subbands come in fours: with 3 levels, subband 6 (6 % 4 = 2, high-pass across) gives 3 - 9/4
    // + 1 = 2 halvings.
    return levels - (s + 3) / 4 + 1;
}

void levelRange(int halvings, bool highPass, int32_t size, int32_t first, int32_t last,
                int32_t& outFirst, int32_t& outLast)
{
    if (halvings <= 0) {
        outFirst = first;
        outLast = last;
        return;
    }
    halvings = std::min(halvings, 31);
    // For size 100, first 10, last 50 and one halving, a low-pass range is 5..min(49, 25) = 5..25
    // and a high-pass one 4..25; subbandLast, the subband's last index, is 49 in both.
    outFirst = std::max(0, (first >> halvings) - (highPass ? 1 : 0));
    const int32_t subbandLast = highPass ? (((size - 1) >> (halvings - 1)) - 1) >> 1 : (size - 1) >> halvings;
    outLast = std::min(subbandLast, ((last - 1) >> halvings) + 1);
}

CodeBlockGeometry::CodeBlockGeometry(const OG3ImageInfoRecord& record, int subbandIndex, int32_t number)
    : imageWidth(record.width), imageHeight(record.height), levels(record.levelCount),
      bandCount(record.bandCount), bitPlaneCount(record.bitPlaneCount), imageIndex(record.imageIndex),
      subband(subbandIndex), blockNumber(number), blockSize(record.blockSize),
      gridOffsetX(record.gridOffsetX), gridOffsetY(record.gridOffsetY)
{
    if (record.cropped) {
        cropLevel = record.cropLevel;
        cropX0 = record.cropX0;
        cropY0 = record.cropY0;
        cropX1 = record.cropX1;
        cropY1 = record.cropY1;
    } else {
        // Without cropping, the crop rectangle is the whole image; cropX0, cropY0 and cropLevel
        // keep their zero defaults.
        cropX1 = int32_t(imageWidth) - 1;
        cropY1 = int32_t(imageHeight) - 1;
    }
    // A block outside its subband has no size, so that it codes nothing.
    if (subbandIndex < 0 || subbandIndex >= record.subbandCount || number < 0 ||
        uint32_t(number) >= record.blocksInSubband(subbandIndex) || blockSize == 0)
        return;
    record.getBlockPosition(subbandIndex, uint32_t(number), blockRow, blockColumn);
    record.getBlockSize(subbandIndex, uint32_t(number), blockWidth, blockHeight);
}

namespace {

void windowRange(int32_t rangeFirst, int32_t rangeLast, uint32_t blockIndex, uint32_t blockSize,
                 uint32_t blockExtent, int32_t& first, int32_t& last)
{
    // Block index 2 of size 32 starts at 64: a range 50..70 with extent 32 gives 0..6, and a range
    // ending before 64 gives the empty 1..0.
    const int64_t origin = int64_t(blockIndex) * blockSize;
    const int64_t f = std::max<int64_t>(0, rangeFirst - origin);
    const int64_t l = std::min<int64_t>(rangeLast - origin, int64_t(blockExtent) - 1);
    if (l < f) {
        first = 1;
        last = 0;
    } else {
        first = int32_t(f);
        last = int32_t(l);
    }
}

} // namespace

CodeBlockWindow::CodeBlockWindow(const CodeBlockGeometry& g)
    : subband(g.subband), blockNumber(g.blockNumber), blockWidth(g.blockWidth), blockHeight(g.blockHeight)
{
    if (g.blockWidth == 0 || g.blockHeight == 0)
        return;
    const int cropShift = std::min(g.cropLevel, 31);
    // The image size at the crop level, rounded up: 1000 wide with cropLevel 2 gives 250.
    const int32_t width = int32_t(((g.imageWidth - 1) >> cropShift) + 1);
    const int32_t height = int32_t(((g.imageHeight - 1) >> cropShift) + 1);
    const int s = std::max(g.subband, 1);
    // These are the halvings subbandLevelAndOrientation gives, less cropLevel; the parity tests
    // pick the same orientations as its switch.
    const int halvings = g.levels - (s - 1) / 4 - g.cropLevel;
    int32_t c0, c1, r0, r1;
    levelRange(halvings, s % 2 == 0, width, g.cropX0, g.cropX1, c0, c1);
    levelRange(halvings, ((s - 1) & 2) != 0, height, g.cropY0, g.cropY1, r0, r1);
    windowRange(c0, c1, g.blockColumn, g.blockSize, g.blockWidth, firstColumn, lastColumn);
    windowRange(r0, r1, g.blockRow, g.blockSize, g.blockHeight, firstRow, lastRow);
}

} // namespace Quorvel
