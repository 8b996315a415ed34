#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Quorvel {

// Where the synthesis takes its subband rows from (the subband assembler on the decoding path).
class SubbandRowSource {
public:
    virtual ~SubbandRowSource() = default;
    // One pointer per band to row `row` of `subband`, addressing column firstColumn; the rows stay
    // valid until the next call. 0, or a status that stops the synthesis.
    virtual int getRows(int32_t** rowPointers, int subband, int32_t row, int32_t firstColumn,
                        int32_t lastColumn) = 0;
    // Rows of the subband up to lastRow will be asked for (a source may prepare them ahead).
    virtual void expectRows(int subband, int32_t lastRow)
    {
        (void)subband;
        (void)lastRow;
    }
};

class LevelSynthesis;

// Rebuilds one rectangle of an image at a resolution from its subbands, row after row, with the
// integer 5/3 lifting pair (vertical steps first, then horizontal). Each level keeps a handful of
// rows of the columns the rectangle needs, so memory follows the rectangle's width; the samples
// equal those of a synthesis of the whole image.
class WaveletSynthesis {
public:
    // The rectangle is in pixels of the output resolution (that of `levels` synthesised levels
    // out of levels + skippedLevels; a negative skip magnifies, the source giving zero rows for
    // the detail bands the image does not hold). With no level to synthesise it copies subband 0
    // out.
    WaveletSynthesis(int levels, int32_t outputWidth, int32_t outputHeight, int bands, int32_t firstColumn,
                     int32_t firstRow, int32_t lastColumn, int32_t lastRow, int skippedLevels);
    ~WaveletSynthesis();
    WaveletSynthesis(const WaveletSynthesis&) = delete;
    WaveletSynthesis& operator=(const WaveletSynthesis&) = delete;

    // False when the sizes were refused: an empty output, no band, or a rectangle that is empty
    // or not inside the output.
    bool isValid() const { return valid_; }

    // Writes rows firstRow..lastRow of the rectangle's columns into one buffer per band, row i
    // at bandRows[b] + (i - firstRow) x rowStride. Rows may come in any order, fastest in
    // increasing order. 2009 for rows outside the rectangle (or a refused set-up); the source's
    // status otherwise.
    int produceRows(int32_t firstRow, int32_t lastRow, int32_t* const* bandRows, ptrdiff_t rowStride,
                    SubbandRowSource& source);

private:
    bool valid_ = false;
    int levels_;
    int skipped_;
    int bands_;
    int32_t firstColumn_, firstRow_, lastColumn_, lastRow_;
    std::vector<std::unique_ptr<LevelSynthesis>> levelSynthesis_;   // coarsest first
    std::vector<int32_t*> rowPointers_;
    std::vector<std::pair<int, int32_t>> expectedRows_;   // subband, last row the rectangle needs
};

} // namespace Quorvel
