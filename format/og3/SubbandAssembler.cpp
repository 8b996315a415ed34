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

BandLineCache::BandLineCache(const OG3ImageInfoRecord& record)
    : strips_(record.subbandCount), colourStep_(std::make_unique<ColourStep>(record))
{
}

BandLineCache::~BandLineCache() = default;

SubbandAssembler::SubbandAssembler(const OG3ImageInfoRecord& record, BlockSource& source, ProgressHook* progress,
                                   InterruptHook* interrupt)
    : record_(record), bandCount_(record.bandCount), source_(source), progress_(progress), interrupt_(interrupt),
      pointers_(size_t(record.bandCount), nullptr)
{
}

SubbandAssembler::~SubbandAssembler() = default;

void SubbandAssembler::resetCache()
{
    cache_ = std::make_unique<BandLineCache>(record_);
}

int SubbandAssembler::getRows(int32_t** rowPointers, int subband, int32_t row, int32_t firstColumn,
                              int32_t lastColumn)
{
    if (subband < 0 || lastColumn < firstColumn || firstColumn < 0)
        return DB_STS_NOT_FOUND;
    if (subband >= record_.subbandCount) {
        // Detail bands finer than the image holds: a magnified read interpolates with zeros.
        const size_t count = size_t(lastColumn) - size_t(firstColumn) + 1;
        if (zeros_.size() < count)
            zeros_.assign(count, 0);
        for (int b = 0; b < bandCount_; ++b)
            rowPointers[b] = zeros_.data();
        return 0;
    }
    const OG3SubbandEntry& entry = record_.subband(subband);
    if (row < 0 || uint32_t(row) >= entry.height || uint32_t(lastColumn) >= entry.width || record_.blockSize == 0)
        return DB_STS_NOT_FOUND;
    if (!cache_)
        resetCache();
    BandLineCache::Strip& strip = cache_->strip(subband);
    const int32_t columns = lastColumn - firstColumn + 1;
    if (strip.rect.x0 != firstColumn || strip.rect.x1 != lastColumn || row < strip.rect.y0 || row > strip.rect.y1) {
        const int32_t size = record_.blockSize;
        const int32_t first = row - row % size;
        const int32_t last = std::min<int64_t>(int64_t(first) + size - 1, int64_t(entry.height) - 1);
        const RegionRect rect{firstColumn, first, lastColumn, last};
        strip.bandSize = size_t(columns) * size_t(last - first + 1);
        // Grows only: the strips of one subband have at most one block row.
        if (strip.coefficients.size() < strip.bandSize * size_t(bandCount_))
            strip.coefficients.resize(strip.bandSize * size_t(bandCount_));
        for (int b = 0; b < bandCount_; ++b)
            pointers_[size_t(b)] = strip.coefficients.data() + size_t(b) * strip.bandSize;
        strip.rect = RegionRect{};
        if (const int status = decodeBlocks(subband, pointers_.data(), columns, rect, 1,
                                            rowHook_ ? nullptr : &cache_->colourStep()))
            return status;
        strip.rect = rect;
        if (rowHook_)
            rowHook_->stripDecoded(subband, pointers_.data(), rect);
    }
    const size_t offset = size_t(row - strip.rect.y0) * size_t(columns);
    for (int b = 0; b < bandCount_; ++b)
        rowPointers[b] = strip.coefficients.data() + size_t(b) * strip.bandSize + offset;
    return 0;
}

int SubbandAssembler::decodeRect(int subband, int32_t* const* bandBuffers, ptrdiff_t rowStride,
                                 const RegionRect& rect, ptrdiff_t columnStep)
{
    return decodeBlocks(subband, bandBuffers, rowStride, rect, columnStep, nullptr);
}

// A code block whose segments are loaded, waiting for a worker.
struct SubbandAssembler::LoadedBlock {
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

int SubbandAssembler::decodeBlocks(int subband, int32_t* const* bandBuffers, ptrdiff_t rowStride,
                                   const RegionRect& rect, ptrdiff_t columnStep, const ColourStep* colour)
{
    if (record_.gridOffsetX != 0)
        return DB_STS_UNSUPPORTED;
    if (subband < 0 || subband >= record_.subbandCount || record_.blockSize == 0)
        return DB_STS_NOT_FOUND;
    if (rect.x1 < rect.x0 || rect.y1 < rect.y0 || rect.x0 < 0 || rect.y0 < 0)
        return 0;
    const OG3SubbandEntry& entry = record_.subband(subband);
    const uint32_t size = record_.blockSize;
    if (entry.blockRows == 0 || entry.blockColumns == 0)
        return 0;
    const uint32_t lastRow = std::min<uint32_t>(uint32_t(rect.y1) / size, entry.blockRows - 1u);
    const uint32_t lastColumn = std::min<uint32_t>(uint32_t(rect.x1) / size, entry.blockColumns - 1u);
    // Per block row: the segments are read on this thread (the block source serves one caller),
    // then the blocks are decoded side by side; each writes only its own samples.
    std::vector<std::unique_ptr<LoadedBlock>> loaded;
    for (uint32_t r = uint32_t(rect.y0) / size; r <= lastRow; ++r) {
        loaded.clear();
        for (uint32_t c = uint32_t(rect.x0) / size; c <= lastColumn; ++c) {
            const uint32_t number = record_.getBlockNumber(subband, r, c);
            auto block = std::make_unique<LoadedBlock>(record_, subband, number, r, c, bandCount_);
            const CodeBlockGeometry& g = block->geometry;
            if (block->x0 + g.blockWidth - 1 < rect.x0 || block->y0 + g.blockHeight - 1 < rect.y0 ||
                block->x0 > rect.x1 || block->y0 > rect.y1)
                continue;
            if (uint64_t(g.blockWidth) * g.blockHeight > kLargestBlockArea)
                return DB_STS_UNSUPPORTED;
            if (const int status = block->decoder.loadSegments(source_, block->table))
                return status;
            ++blocksDecoded_;
            loaded.push_back(std::move(block));
            if (interrupt_)
                if (const int status = interrupt_->isInterrupted())
                    return status;
        }
        std::atomic<int> failure{0};
        WorkerPool::shared().parallelFor(loaded.size(), [&](size_t i) {
            try {
                decodeLoadedBlock(*loaded[i], subband, bandBuffers, rowStride, rect, columnStep, colour);
            } catch (const std::bad_alloc&) {
                failure = DB_STS_NO_MEMORY;
            }
        });
        if (failure)
            return failure;
    }
    return 0;
}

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
    std::vector<int32_t*> pointers(static_cast<size_t>(bandCount_));
    // Coefficients outside the coded window (a crop's surroundings) are zero, not stale.
    const bool wholeWindow = !window.isEmpty() && window.firstColumn == 0 && window.firstRow == 0 &&
                             uint32_t(window.lastColumn) + 1 == geometry.blockWidth &&
                             uint32_t(window.lastRow) + 1 == geometry.blockHeight;
    const int64_t cx0 = std::max<int64_t>(x0, rect.x0), cx1 = std::min<int64_t>(x1, rect.x1);
    const int64_t cy0 = std::max<int64_t>(y0, rect.y0), cy1 = std::min<int64_t>(y1, rect.y1);
    const bool inside = x0 == cx0 && y0 == cy0 && x1 == cx1 && y1 == cy1;
    if (inside) {
        for (int b = 0; b < bandCount_; ++b) {
            pointers[size_t(b)] = bandBuffers[b] + (y0 - rect.y0) * rowStride + (x0 - rect.x0) * columnStep;
            if (!wholeWindow)
                for (uint32_t r = 0; r < geometry.blockHeight; ++r)
                    for (uint32_t c = 0; c < geometry.blockWidth; ++c)
                        pointers[size_t(b)][ptrdiff_t(r) * rowStride + ptrdiff_t(c) * columnStep] = 0;
        }
        decoder.decode(block.table, pointers.data(), columnStep, rowStride);
    } else {
        // The block sticks out: decode it whole, then copy the overlap.
        const size_t area = size_t(geometry.blockWidth) * geometry.blockHeight;
        std::vector<int32_t> scratch(area * size_t(bandCount_), 0);
        for (int b = 0; b < bandCount_; ++b)
            pointers[size_t(b)] = scratch.data() + size_t(b) * area;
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
