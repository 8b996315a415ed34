#pragma once
#include <cstdint>

namespace Quorvel {

class OG3ImageInfoRecord;

// Resolution level and orientation of a subband index (subband 0 counts as 1): the number of
// halvings between the full image and the subband, and whether it is high-pass across (x) and
// down (y).
int subbandLevelAndOrientation(int subband, int levels, bool& xHighPass, bool& yHighPass);

// The index range of a subband (halvings below the full grid, high- or low-pass) that a range
// first..last of the full grid needs, widened by the synthesis filters' support.
void levelRange(int halvings, bool highPass, int32_t size, int32_t first, int32_t last,
                int32_t& outFirst, int32_t& outLast);

// Where one code block of an image lies and how large it is.
class CodeBlockGeometry {
public:
    CodeBlockGeometry(const OG3ImageInfoRecord& record, int subband, int32_t blockNumber);

    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    int levels = 0;
    uint16_t bandCount = 0;
    uint8_t bitPlaneCount = 0;
    int cropLevel = 0;
    int32_t cropX0 = 0, cropY0 = 0, cropX1 = -1, cropY1 = -1;
    uint32_t imageIndex = 0;
    int subband = 0;
    int32_t blockNumber = 0;
    uint32_t blockSize = 0;
    uint32_t blockWidth = 0;    // narrower in the subband's last block column
    uint32_t blockHeight = 0;   // lower in its last block row
    uint32_t blockRow = 0;
    uint32_t blockColumn = 0;
    int32_t gridOffsetX = 0;
    int32_t gridOffsetY = 0;
};

// The part of a code block that is coded: the block's share of the (cropped) image. An empty
// range is first 1, last 0.
class CodeBlockWindow {
public:
    explicit CodeBlockWindow(const CodeBlockGeometry& geometry);

    int subband = 0;
    int32_t blockNumber = 0;
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    int32_t firstColumn = 1, lastColumn = 0;
    int32_t firstRow = 1, lastRow = 0;

    bool isEmpty() const { return lastColumn < firstColumn || lastRow < firstRow; }
};

} // namespace Quorvel
