#include "format/og3/SubbandAssembler.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/BlockSource.h"
#include "format/og3/OG3ImageInfoRecord.h"
#include "format/wavelet/BitPlaneDecoder.h"
#include "format/wavelet/CodeBlockGeometry.h"
#include "format/wavelet/ColourStep.h"
#include "format/wavelet/PassSegmentList.h"
#include "image/ProgressMonitor.h"

#include <algorithm>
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
      pointers_(size_t(record.bandCount), nullptr), blockPointers_(size_t(record.bandCount), nullptr)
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
        if (const int status = decodeRect(subband, pointers_.data(), columns, rect, 1))
            return status;
        strip.rect = rect;
        if (rowHook_)
            rowHook_->stripDecoded(subband, pointers_.data(), rect);
        else
            cache_->colourStep().apply(pointers_.data(), strip.bandSize, subband);
    }
    const size_t offset = size_t(row - strip.rect.y0) * size_t(columns);
    for (int b = 0; b < bandCount_; ++b)
        rowPointers[b] = strip.coefficients.data() + size_t(b) * strip.bandSize + offset;
    return 0;
}

int SubbandAssembler::decodeRect(int subband, int32_t* const* bandBuffers, ptrdiff_t rowStride,
                                 const RegionRect& rect, ptrdiff_t columnStep)
{
    if (record_.gridOffsetX != 0)
        return DB_STS_UNSUPPORTED;
    if (subband < 0 || subband >= record_.subbandCount || record_.blockSize == 0)
        return DB_STS_NOT_FOUND;
    if (rect.x1 < rect.x0 || rect.y1 < rect.y0 || rect.x0 < 0 || rect.y0 < 0)
        return 0;
    const OG3SubbandEntry& entry = record_.subband(subband);
    const uint32_t size = record_.blockSize;
    const uint32_t lastRow = std::min<uint32_t>(uint32_t(rect.y1) / size, entry.blockRows - 1u);
    const uint32_t lastColumn = std::min<uint32_t>(uint32_t(rect.x1) / size, entry.blockColumns - 1u);
    if (entry.blockRows == 0 || entry.blockColumns == 0)
        return 0;
    for (uint32_t r = uint32_t(rect.y0) / size; r <= lastRow; ++r) {
        for (uint32_t c = uint32_t(rect.x0) / size; c <= lastColumn; ++c) {
            if (const int status = decodeBlock(subband, r, c, bandBuffers, rowStride, rect, columnStep))
                return status;
            if (interrupt_)
                if (const int status = interrupt_->isInterrupted())
                    return status;
        }
    }
    return 0;
}

int SubbandAssembler::decodeBlock(int subband, uint32_t blockRow, uint32_t blockColumn, int32_t* const* bandBuffers,
                                  ptrdiff_t rowStride, const RegionRect& rect, ptrdiff_t columnStep)
{
    const uint32_t number = record_.getBlockNumber(subband, blockRow, blockColumn);
    const CodeBlockGeometry geometry(record_, subband, int32_t(number));
    const int64_t x0 = int64_t(blockColumn) * record_.blockSize;
    const int64_t y0 = int64_t(blockRow) * record_.blockSize;
    const int64_t x1 = x0 + geometry.blockWidth - 1;
    const int64_t y1 = y0 + geometry.blockHeight - 1;
    if (x1 < rect.x0 || y1 < rect.y0 || x0 > rect.x1 || y0 > rect.y1)
        return 0;
    if (uint64_t(geometry.blockWidth) * geometry.blockHeight > kLargestBlockArea)
        return DB_STS_UNSUPPORTED;
    BitPlaneDecoder decoder(geometry, uint16_t(bandCount_));
    CodeBlockTable table{uint16_t(bandCount_)};
    if (const int status = decoder.loadSegments(source_, table))
        return status;
    ++blocksDecoded_;
    const CodeBlockWindow& window = decoder.window();
    // Coefficients outside the coded window (a crop's surroundings) are zero, not stale.
    const bool wholeWindow = !window.isEmpty() && window.firstColumn == 0 && window.firstRow == 0 &&
                             uint32_t(window.lastColumn) + 1 == geometry.blockWidth &&
                             uint32_t(window.lastRow) + 1 == geometry.blockHeight;
    const bool inside = x0 >= rect.x0 && y0 >= rect.y0 && x1 <= rect.x1 && y1 <= rect.y1;
    if (inside) {
        for (int b = 0; b < bandCount_; ++b) {
            blockPointers_[size_t(b)] = bandBuffers[b] + (y0 - rect.y0) * rowStride + (x0 - rect.x0) * columnStep;
            if (!wholeWindow)
                for (uint32_t r = 0; r < geometry.blockHeight; ++r)
                    for (uint32_t c = 0; c < geometry.blockWidth; ++c)
                        blockPointers_[size_t(b)][ptrdiff_t(r) * rowStride + ptrdiff_t(c) * columnStep] = 0;
        }
        decoder.decode(table, blockPointers_.data(), columnStep, rowStride);
        return 0;
    }
    // The block sticks out: decode it whole, then copy the overlap.
    const size_t area = size_t(geometry.blockWidth) * geometry.blockHeight;
    scratch_.assign(area * size_t(bandCount_), 0);
    for (int b = 0; b < bandCount_; ++b)
        blockPointers_[size_t(b)] = scratch_.data() + size_t(b) * area;
    decoder.decode(table, blockPointers_.data());
    const int64_t cx0 = std::max<int64_t>(x0, rect.x0), cx1 = std::min<int64_t>(x1, rect.x1);
    const int64_t cy0 = std::max<int64_t>(y0, rect.y0), cy1 = std::min<int64_t>(y1, rect.y1);
    for (int b = 0; b < bandCount_; ++b) {
        for (int64_t y = cy0; y <= cy1; ++y) {
            const int32_t* from = blockPointers_[size_t(b)] + (y - y0) * int64_t(geometry.blockWidth) + (cx0 - x0);
            int32_t* to = bandBuffers[b] + (y - rect.y0) * rowStride + (cx0 - rect.x0) * columnStep;
            for (int64_t x = 0; x <= cx1 - cx0; ++x)
                to[x * columnStep] = from[x];
        }
    }
    return 0;
}

} // namespace Quorvel
