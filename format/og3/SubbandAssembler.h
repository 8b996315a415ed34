#pragma once
#include "format/wavelet/WaveletSynthesis.h"
#include "image/LevelGeometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class BlockSource;
class ColourStep;
class InterruptHook;
class OG3ImageInfoRecord;
class ProgressHook;

// Told of each strip of subband coefficients the cache decodes, instead of the colour step.
class SubbandRowHook {
public:
    virtual ~SubbandRowHook() = default;
    // One buffer per band of rows x columns coefficients, row-major.
    virtual void stripDecoded(int subband, int32_t* const* bandBuffers, const RegionRect& rect) = 0;
};

// Per subband, one strip of decoded coefficients: one block row of the columns last asked for,
// with the level shift and inverse colour transform already applied.
class BandLineCache {
public:
    explicit BandLineCache(const OG3ImageInfoRecord& record);
    ~BandLineCache();
    BandLineCache(const BandLineCache&) = delete;
    BandLineCache& operator=(const BandLineCache&) = delete;

    struct Strip {
        RegionRect rect;   // subband coordinates; one block row, clipped to the subband
        std::vector<int32_t> coefficients;   // all bands, one allocation, band after band
        size_t bandSize = 0;                 // rows x columns of each band
    };

    Strip& strip(int subband) { return strips_[size_t(subband)]; }
    const ColourStep& colourStep() const { return *colourStep_; }

private:
    std::vector<Strip> strips_;
    std::unique_ptr<ColourStep> colourStep_;
};

// Turns requests for rows of a subband into decoded coefficients: decodes the code blocks that
// cover the rows and keeps them per subband as a strip of one block row, so that each code block
// is decoded once per strip of block rows and column range. The blocks of a block row are
// decoded side by side on the shared worker pool; the result does not depend on its size.
class SubbandAssembler : public SubbandRowSource {
public:
    // The block source and hooks are the pixel stage's; none is owned.
    SubbandAssembler(const OG3ImageInfoRecord& record, BlockSource& source, ProgressHook* progress,
                     InterruptHook* interrupt);
    ~SubbandAssembler() override;
    SubbandAssembler(const SubbandAssembler&) = delete;
    SubbandAssembler& operator=(const SubbandAssembler&) = delete;

    // One pointer per band to row `row` of `subband` at firstColumn. 0; 2009 when the row or the
    // columns lie outside the subband; a decoding status. Subbands beyond the image's (the detail
    // bands of a magnified read) are rows of zeros.
    int getRows(int32_t** rowPointers, int subband, int32_t row, int32_t firstColumn, int32_t lastColumn) override;
    // While rows up to lastRow of the subband are still to come, the block row after the one
    // being read is decoded ahead on the worker pool.
    void expectRows(int subband, int32_t lastRow) override;

    // Decodes every code block of the subband that meets the rectangle (subband coordinates) into
    // the band buffers, whose first coefficient is the rectangle's top-left; steps count
    // coefficients. 2014 for a non-zero grid offset x or a code block of more than 2^24
    // samples; block-loading and interrupt statuses.
    int decodeRect(int subband, int32_t* const* bandBuffers, ptrdiff_t rowStride, const RegionRect& rect,
                   ptrdiff_t columnStep);

    // Drops every cached strip (the block source's data changed).
    void resetCache();

    void setRowHook(SubbandRowHook* hook) { rowHook_ = hook; }

    // Code blocks decoded so far (each one loaded and run through the block decoder).
    uint64_t blocksDecoded() const { return blocksDecoded_; }

private:
    struct LoadedBlock;
    struct Ahead;
    // Loads the segments of the code blocks of block row `row` that meet the rectangle.
    int loadBlockRow(int subband, uint32_t row, const RegionRect& rect, std::vector<std::unique_ptr<LoadedBlock>>& loaded);
    // Starts decoding the block row after `rect` (a strip just decoded) into the subband's
    // ahead strip, when rows of it are expected.
    void startAhead(int subband, const RegionRect& rect);
    // Waits for the subband's ahead strip, if any, and forgets it.
    void dropAhead(int subband);
    void dropAllAhead();
    // decodeRect, with the colour step applied block by block when one is given (column step 1).
    int decodeBlocks(int subband, int32_t* const* bandBuffers, ptrdiff_t rowStride, const RegionRect& rect,
                     ptrdiff_t columnStep, const ColourStep* colour);
    // Runs on a worker: touches only the block and its own samples of the buffers.
    void decodeLoadedBlock(LoadedBlock& block, int subband, int32_t* const* bandBuffers, ptrdiff_t rowStride,
                           const RegionRect& rect, ptrdiff_t columnStep, const ColourStep* colour) const;

    const OG3ImageInfoRecord& record_;
    int bandCount_;
    BlockSource& source_;
    ProgressHook* progress_;
    InterruptHook* interrupt_;
    std::unique_ptr<BandLineCache> cache_;
    SubbandRowHook* rowHook_ = nullptr;
    std::vector<int32_t> zeros_;
    std::vector<int32_t*> pointers_;        // the strip being filled
    std::vector<std::unique_ptr<Ahead>> ahead_;   // per subband
    std::vector<int32_t> expectedLastRow_;        // per subband; -1: unknown
    uint64_t blocksDecoded_ = 0;
};

} // namespace Quorvel
