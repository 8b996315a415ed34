/*
 * Serves rows of decoded subband coefficients to wavelet synthesis by decoding code blocks one
 * block row at a time. getRows keeps one strip per subband, covering the block row of the asked
 * row over the asked columns. On a miss, the row's blocks are loaded on the caller's thread
 * through loadBlockRow and decoded in parallel through decodeLoadedBlock. After each strip,
 * startAhead may begin the next block row on the shared worker pool; the next miss waits for it
 * and then either swaps it in or discards it. Ahead work must be finished through dropAhead before
 * its buffers, its blocks or the cache are reused or destroyed.
 */
#include "format/og3/SubbandAssembler.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/BlockSource.h"
#include "format/og3/OG3ImageInfoRecord.h"
#include "format/wavelet/BitPlaneDecoder.h"
#include "format/wavelet/CodeBlockGeometry.h"
#include "format/wavelet/ColourStep.h"
#include "format/wavelet/PassSegmentList.h"
#include "image/ProgressMonitor.h"
#include "support/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Quorvel {

namespace {

// Largest code block decoded, in samples: a block's flag and coefficient arrays are allocated
// whole, and a record may claim blocks of up to 65535 x 65535 samples.
constexpr uint64_t kLargestBlockArea = uint64_t(1) << 24;

} // namespace

// Makes one empty strip per subband; getRows fills them. The colour step is built from the same
// record.
BandLineCache::BandLineCache(const OG3ImageInfoRecord& record)
    : strips_(record.subbandCount), colourStep_(std::make_unique<ColourStep>(record))
{
}

BandLineCache::~BandLineCache() = default;

// A code block whose segments are loaded, waiting for a worker.
struct SubbandAssembler::LoadedBlock {
    // x0 and y0 are the block's top-left in subband coordinates: the block's column and row times
    // the block size. For example, column 3 with 64-sample blocks gives x0 192.
    LoadedBlock(const OG3ImageInfoRecord& record, int subband, uint32_t number, uint32_t row, uint32_t column,
                int bands)
        : geometry(record, subband, int32_t(number)), decoder(geometry, uint16_t(bands)), table(uint16_t(bands)),
          x0(int64_t(column) * record.blockSize), y0(int64_t(row) * record.blockSize)
    {
    }
    CodeBlockGeometry geometry;
    BitPlaneDecoder decoder;
    CodeBlockTable table;
    int64_t x0, y0;
};

// The block row after a subband's strip, decoding on the workers while the caller synthesises
// the rows before it.
struct SubbandAssembler::Ahead {
    RegionRect rect;   // empty when nothing is under way
    std::vector<int32_t> coefficients;
    // Rows x columns of one band; the bands lie back to back in coefficients.
    size_t bandSize = 0;
    std::vector<int32_t*> pointers;
    std::vector<std::unique_ptr<LoadedBlock>> blocks;
    // Set by any worker that runs out of memory; read only after the workers have finished.
    std::atomic<int> failure{0};
    // The handle dropAhead gives back to the pool to wait for this strip's decodes.
    WorkerPool::Started started;
};

// pointers_ has one slot per band. ahead_ and expectedLastRow_ have one slot per subband;
// expectedLastRow_ starts at -1, so nothing is decoded ahead until expectRows is called.
SubbandAssembler::SubbandAssembler(const OG3ImageInfoRecord& record, BlockSource& source, ProgressHook* progress,
                                   InterruptHook* interrupt)
    : record_(record), bandCount_(record.bandCount), source_(source), progress_(progress), interrupt_(interrupt),
      pointers_(size_t(record.bandCount), nullptr), ahead_(size_t(record.subbandCount)),
      expectedLastRow_(size_t(record.subbandCount), -1)
{
}

// Workers may still write into ahead strips and use this object, so they are waited for before the
// members are destroyed.
SubbandAssembler::~SubbandAssembler()
{
    dropAllAhead();
}

void SubbandAssembler::resetCache()
{
    // Ahead decodes use the current cache's colour step, so they are finished before the cache is
    // replaced.
    dropAllAhead();
    cache_ = std::make_unique<BandLineCache>(record_);
}

void SubbandAssembler::expectRows(int subband, int32_t lastRow)
{
    // Subbands outside the record are ignored.
    if (subband >= 0 && size_t(subband) < expectedLastRow_.size())
        expectedLastRow_[size_t(subband)] = lastRow;
}

void SubbandAssembler::dropAhead(int subband)
{
    Ahead* ahead = ahead_[size_t(subband)].get();
    if (ahead == nullptr)
        return;
    // Blocks until every queued decode of this strip has run; only then may its blocks and
    // coefficients be touched.
    WorkerPool::shared().finish(ahead->started);
    ahead->blocks.clear();
    // An empty rect marks the slot idle, so getRows cannot match it; the coefficient buffer is
    // kept for reuse.
    ahead->rect = RegionRect{};
}

void SubbandAssembler::dropAllAhead()
{
    for (size_t s = 0; s < ahead_.size(); ++s)
        dropAhead(int(s));
}

void SubbandAssembler::startAhead(int subband, const RegionRect& rect)
{
    const OG3SubbandEntry& entry = record_.subband(subband);
    const int32_t size = record_.blockSize;
    // The row just below the strip. For example, a strip of rows 64..127 gives 128; nothing starts
    // when 128 reaches the subband height or exceeds the expected last row.
    const int64_t first = int64_t(rect.y1) + 1;
    // With one thread nothing would run alongside the caller: looking ahead would only hold
    // a second strip.
    if (first >= int64_t(entry.height) || first > expectedLastRow_[size_t(subband)] ||
        WorkerPool::shared().size() < 2)
        return;
    // The slot is made on first use and kept, so later strips reuse its coefficient buffer.
    std::unique_ptr<Ahead>& slot = ahead_[size_t(subband)];
    if (!slot)
        slot = std::make_unique<Ahead>();
    Ahead& ahead = *slot;
    // One block row, clipped to the subband. With block size 64 and height 150, first 128 gives
    // last 149.
    const int32_t last = int32_t(std::min<int64_t>(first + size - 1, int64_t(entry.height) - 1));
    const RegionRect next{rect.x0, int32_t(first), rect.x1, last};
    const size_t columns = size_t(next.width());
    ahead.bandSize = columns * size_t(next.height());
    // The buffer is never shrunk; a smaller strip uses only its front.
    if (ahead.coefficients.size() < ahead.bandSize * size_t(bandCount_))
        ahead.coefficients.resize(ahead.bandSize * size_t(bandCount_));
    ahead.pointers.resize(size_t(bandCount_));
    for (int b = 0; b < bandCount_; ++b)
        ahead.pointers[size_t(b)] = ahead.coefficients.data() + size_t(b) * ahead.bandSize;
    // A load that fails leaves the rows to the ordinary path, which meets the status itself.
    if (loadBlockRow(subband, uint32_t(first / size), next, ahead.blocks) != 0) {
        // Blocks loaded before the failure are dropped. The rect stays empty, so getRows decodes
        // these rows itself.
        ahead.blocks.clear();
        return;
    }
    // Set before the workers start, since each task reads it to place its samples.
    ahead.rect = next;
    ahead.failure = 0;
    // With a row hook set, the colour step is skipped here just as on the ordinary path, so both
    // paths produce the same strips.
    const ColourStep* colour = rowHook_ ? nullptr : &cache_->colourStep();
    // Workers reach the strip through this pointer, so the slot must not be freed or replaced
    // until dropAhead has finished them.
    Ahead* shared = &ahead;
    ahead.started = WorkerPool::shared().start(ahead.blocks.size(), [this, shared, subband, colour](size_t i) {
        try {
            // Each task writes only its own block's samples, with the strip width as row stride
            // and column step 1.
            decodeLoadedBlock(*shared->blocks[i], subband, shared->pointers.data(), shared->rect.width(),
                              shared->rect, 1, colour);
            shared->blocks[i].reset();   // its segments and flags are not held until the rows are read
        } catch (const std::bad_alloc&) {
            // Out of memory is recorded instead of thrown across the pool; getRows returns it when
            // it takes this strip.
            shared->failure = DB_STS_NO_MEMORY;
        }
    });
}

// The pointers point into the cached strip and stay valid only until this subband's strip is
// replaced or the cache is reset.
int SubbandAssembler::getRows(int32_t** rowPointers, int subband, int32_t row, int32_t firstColumn,
                              int32_t lastColumn)
{
    if (subband < 0 || lastColumn < firstColumn || firstColumn < 0)
        return DB_STS_NOT_FOUND;
    if (subband >= record_.subbandCount) {
        // Detail bands finer than the image holds: a magnified read interpolates with zeros.
        const size_t count = size_t(lastColumn) - size_t(firstColumn) + 1;
        // The zero row grows to the widest request and is shared by all bands.
        if (zeros_.size() < count)
            zeros_.assign(count, 0);
        for (int b = 0; b < bandCount_; ++b)
            rowPointers[b] = zeros_.data();
        return 0;
    }
    const OG3SubbandEntry& entry = record_.subband(subband);
    // A block size of 0 is refused here because the row is taken modulo it below.
    if (row < 0 || uint32_t(row) >= entry.height || uint32_t(lastColumn) >= entry.width || record_.blockSize == 0)
        return DB_STS_NOT_FOUND;
    // The cache is made on first use.
    if (!cache_)
        resetCache();
    BandLineCache::Strip& strip = cache_->strip(subband);
    const int32_t columns = lastColumn - firstColumn + 1;
    // A hit needs the same column range and a row inside the strip; any other request replaces the
    // strip.
    if (strip.rect.x0 != firstColumn || strip.rect.x1 != lastColumn || row < strip.rect.y0 || row > strip.rect.y1) {
        const int32_t size = record_.blockSize;
        // Rounds down to the start of the block row. Block size 64 and row 200 give rows 192..255,
        // clipped to the subband height.
        const int32_t first = row - row % size;
        const int32_t last = std::min<int64_t>(int64_t(first) + size - 1, int64_t(entry.height) - 1);
        const RegionRect rect{firstColumn, first, lastColumn, last};
        strip.bandSize = size_t(columns) * size_t(last - first + 1);
        // Grows only: the strips of one subband have at most one block row.
        if (strip.coefficients.size() < strip.bandSize * size_t(bandCount_))
            strip.coefficients.resize(strip.bandSize * size_t(bandCount_));
        for (int b = 0; b < bandCount_; ++b)
            pointers_[size_t(b)] = strip.coefficients.data() + size_t(b) * strip.bandSize;
        // The strip stays marked empty until decoding succeeds, so a failed decode is never later
        // taken as a hit.
        strip.rect = RegionRect{};
        Ahead* ahead = ahead_[size_t(subband)].get();
        // Tested before dropAhead, which clears the ahead rect.
        const bool decodedAhead = ahead && ahead->rect == rect;
        dropAhead(subband);   // waits for the workers
        if (decodedAhead) {
            // The swap hands the decoded buffer to the strip and the old buffer to the slot
            // without copying, so pointers_ must be rebuilt to follow it.
            std::swap(strip.coefficients, ahead->coefficients);
            for (int b = 0; b < bandCount_; ++b)
                pointers_[size_t(b)] = strip.coefficients.data() + size_t(b) * strip.bandSize;
            // A worker's memory failure is returned with the strip still marked empty.
            if (const int status = ahead->failure.load())
                return status;
        } else if (const int status = decodeBlocks(subband, pointers_.data(), columns, rect, 1,
                                                   rowHook_ ? nullptr : &cache_->colourStep())) {
            return status;
        }
        strip.rect = rect;
        // The hook sees each strip once, whether it was decoded here or taken from the lookahead.
        if (rowHook_)
            rowHook_->stripDecoded(subband, pointers_.data(), rect);
        // Started only after this strip is settled, so at most one block row per subband is
        // decoded ahead.
        startAhead(subband, rect);
    }
    // For example, a strip of rows 192..255 over 100 columns puts row 200 at offset 800 in each
    // band.
    const size_t offset = size_t(row - strip.rect.y0) * size_t(columns);
    for (int b = 0; b < bandCount_; ++b)
        rowPointers[b] = strip.coefficients.data() + size_t(b) * strip.bandSize + offset;
    return 0;
}

int SubbandAssembler::decodeRect(int subband, int32_t* const* bandBuffers, ptrdiff_t rowStride,
                                 const RegionRect& rect, ptrdiff_t columnStep)
{
    // This path never applies the colour step and never calls the row hook.
    return decodeBlocks(subband, bandBuffers, rowStride, rect, columnStep, nullptr);
}

int SubbandAssembler::decodeBlocks(int subband, int32_t* const* bandBuffers, ptrdiff_t rowStride,
                                   const RegionRect& rect, ptrdiff_t columnStep, const ColourStep* colour)
{
    if (record_.gridOffsetX != 0)
        return DB_STS_UNSUPPORTED;
    if (subband < 0 || subband >= record_.subbandCount || record_.blockSize == 0)
        return DB_STS_NOT_FOUND;
    // An empty rect, or one with negative coordinates, decodes nothing and succeeds.
    if (rect.x1 < rect.x0 || rect.y1 < rect.y0 || rect.x0 < 0 || rect.y0 < 0)
        return 0;
    const OG3SubbandEntry& entry = record_.subband(subband);
    const uint32_t size = record_.blockSize;
    if (entry.blockRows == 0 || entry.blockColumns == 0)
        return 0;
    // Clipped to the subband's block rows, so a rect reaching past the bottom stops at the last
    // block row.
    const uint32_t lastRow = std::min<uint32_t>(uint32_t(rect.y1) / size, entry.blockRows - 1u);
    // Per block row: the segments are read on this thread (the block source serves one caller),
    // then the blocks are decoded side by side; each writes only its own samples.
    std::vector<std::unique_ptr<LoadedBlock>> loaded;
    for (uint32_t r = uint32_t(rect.y0) / size; r <= lastRow; ++r) {
        if (const int status = loadBlockRow(subband, r, rect, loaded))
            return status;
        // Each block row has its own failure flag; it is read only after parallelFor returns.
        std::atomic<int> failure{0};
        WorkerPool::shared().parallelFor(loaded.size(), [&](size_t i) {
            try {
                decodeLoadedBlock(*loaded[i], subband, bandBuffers, rowStride, rect, columnStep, colour);
                // Each block's segments and arrays are released as soon as it is decoded.
                loaded[i].reset();
            } catch (const std::bad_alloc&) {
                failure = DB_STS_NO_MEMORY;
            }
        });
        // A failure stops decoding after the current block row; rows already written stay in the
        // buffers.
        if (failure)
            return failure;
    }
    return 0;
}

int SubbandAssembler::loadBlockRow(int subband, uint32_t r, const RegionRect& rect,
                                   std::vector<std::unique_ptr<LoadedBlock>>& loaded)
{
    // Cleared first, so after a failure it holds only the blocks loaded before it.
    loaded.clear();
    const OG3SubbandEntry& entry = record_.subband(subband);
    const uint32_t size = record_.blockSize;
    const uint32_t lastColumn = std::min<uint32_t>(uint32_t(rect.x1) / size, entry.blockColumns - 1u);
    for (uint32_t c = uint32_t(rect.x0) / size; c <= lastColumn; ++c) {
        const uint32_t number = record_.getBlockNumber(subband, r, c);
        auto block = std::make_unique<LoadedBlock>(record_, subband, number, r, c, bandCount_);
        const CodeBlockGeometry& g = block->geometry;
        // Blocks whose extent misses the rect are skipped before any segment is read.
        if (block->x0 + g.blockWidth - 1 < rect.x0 || block->y0 + g.blockHeight - 1 < rect.y0 ||
            block->x0 > rect.x1 || block->y0 > rect.y1)
            continue;
        // The area is computed in 64 bits, so 65535 x 65535 does not wrap before the comparison.
        if (uint64_t(g.blockWidth) * g.blockHeight > kLargestBlockArea)
            return DB_STS_UNSUPPORTED;
        if (const int status = block->decoder.loadSegments(source_, block->table))
            return status;
        // Counted on the caller's thread while loading, so the counter needs no atomic.
        ++blocksDecoded_;
        loaded.push_back(std::move(block));
        // The interrupt is polled after each loaded block.
        if (interrupt_)
            if (const int status = interrupt_->isInterrupted())
                return status;
    }
    return 0;
}

// Writes the block's overlap with rect into the band buffers, then applies the colour step to that
// overlap when one is given.
void SubbandAssembler::decodeLoadedBlock(LoadedBlock& block, int subband, int32_t* const* bandBuffers,
                                         ptrdiff_t rowStride, const RegionRect& rect, ptrdiff_t columnStep,
                                         const ColourStep* colour) const
{
    const CodeBlockGeometry& geometry = block.geometry;
    BitPlaneDecoder& decoder = block.decoder;
    const int64_t x0 = block.x0, y0 = block.y0;
    const int64_t x1 = x0 + geometry.blockWidth - 1;
    const int64_t y1 = y0 + geometry.blockHeight - 1;
    const CodeBlockWindow& window = decoder.window();
    // A pointer array per call, because several workers run this at once.
    std::vector<int32_t*> pointers(static_cast<size_t>(bandCount_));
    // Coefficients outside the coded window (a crop's surroundings) are zero, not stale.
    const bool wholeWindow = !window.isEmpty() && window.firstColumn == 0 && window.firstRow == 0 &&
                             uint32_t(window.lastColumn) + 1 == geometry.blockWidth &&
                             uint32_t(window.lastRow) + 1 == geometry.blockHeight;
    // The overlap of the block and the rect, in subband coordinates.
    const int64_t cx0 = std::max<int64_t>(x0, rect.x0), cx1 = std::min<int64_t>(x1, rect.x1);
    const int64_t cy0 = std::max<int64_t>(y0, rect.y0), cy1 = std::min<int64_t>(y1, rect.y1);
    // A block wholly inside the rect is decoded straight into the caller's buffers. For example,
    // block columns 64..127 lie inside rect columns 0..199.
    const bool inside = x0 == cx0 && y0 == cy0 && x1 == cx1 && y1 == cy1;
    if (inside) {
        for (int b = 0; b < bandCount_; ++b) {
            pointers[size_t(b)] = bandBuffers[b] + (y0 - rect.y0) * rowStride + (x0 - rect.x0) * columnStep;
            // decode writes only the window, so the rest of the block is zeroed first unless the
            // window covers the whole block.
            if (!wholeWindow)
                for (uint32_t r = 0; r < geometry.blockHeight; ++r)
                    for (uint32_t c = 0; c < geometry.blockWidth; ++c)
                        pointers[size_t(b)][ptrdiff_t(r) * rowStride + ptrdiff_t(c) * columnStep] = 0;
        }
        decoder.decode(block.table, pointers.data(), columnStep, rowStride);
    } else {
        // The block sticks out: decode it whole, then copy the overlap.
        const size_t area = size_t(geometry.blockWidth) * geometry.blockHeight;
        // Zero-filled, so samples outside the window read as zero when the overlap is copied.
        std::vector<int32_t> scratch(area * size_t(bandCount_), 0);
        for (int b = 0; b < bandCount_; ++b)
            pointers[size_t(b)] = scratch.data() + size_t(b) * area;
        // Decoded with the block's own width as row stride and column step 1.
        decoder.decode(block.table, pointers.data());
        for (int b = 0; b < bandCount_; ++b) {
            for (int64_t y = cy0; y <= cy1; ++y) {
                const int32_t* from = pointers[size_t(b)] + (y - y0) * int64_t(geometry.blockWidth) + (cx0 - x0);
                int32_t* to = bandBuffers[b] + (y - rect.y0) * rowStride + (cx0 - rect.x0) * columnStep;
                for (int64_t x = 0; x <= cx1 - cx0; ++x)
                    to[x * columnStep] = from[x];
            }
        }
    }
    if (colour) {
        // The colour step works sample by sample, so the block's share of the strip takes it here,
        // on the worker, instead of in another pass over the strip.
        for (int b = 0; b < bandCount_; ++b)
            pointers[size_t(b)] = bandBuffers[b] + (cy0 - rect.y0) * rowStride + (cx0 - rect.x0);
        colour->apply(pointers.data(), rowStride, size_t(cx1 - cx0 + 1), size_t(cy1 - cy0 + 1), subband);
    }
}

} // namespace Quorvel
