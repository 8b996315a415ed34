#include "format/og3/OG3TileImageStage.h"

#include "format/container/ContainerStatus.h"

#include <algorithm>
#include <cstring>

namespace Quorvel {

namespace {

// Halvings beyond the source's levels are refused past this: the source region would no longer
// be a 32-bit rectangle.
constexpr int kMaxExtraHalvings = 30;

} // namespace

int32_t regionAtCoarsestLevel(const RegionRect& region, int level, int levels, int32_t width, int32_t height,
                              RegionRect& out)
{
    // Worked out here rather than by the source, whose own mapping may take the level it is
    // given as the region's (the older generation's tiles do).
    RegionRect scaled;
    if (const int32_t status = scaleRectToLevel(region, levels - level, RegionRect{0, 0, width - 1, height - 1}, scaled))
        return status;
    LevelSize size;
    levelSize(LevelSize{width, height}, levels, size);
    out = intersectRects(scaled, RegionRect{0, 0, size.width - 1, size.height - 1});
    return 0;
}

OG3TileImageStage::OG3TileImageStage(ImageStage* source, uint8_t sourceLevels)
    : ImageStage(source->defaultStripHeight(), nullptr, nullptr), source_(source), sourceLevels_(sourceLevels)
{
}

int32_t OG3TileImageStage::initialize()
{
    setStripHeight(source_->stripHeight());
    return 0;
}

int32_t OG3TileImageStage::mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out)
{
    return source_->mapRegionToLevel(region, level, out);
}

int32_t OG3TileImageStage::setRequest(const RegionRect& region, int8_t level)
{
    request_ = region;
    level_ = level;
    const int levels = sourceLevels_;
    if (level > levels) {
        extra_ = level - levels;
        if (extra_ > kMaxExtraHalvings)
            return DB_STS_NOT_FOUND;
        sourceLevel_ = int8_t(levels);
        if (const int32_t status = regionAtCoarsestLevel(region, level, levels, source_->width(), source_->height(),
                                                         sourceRequest_))
            return status;
    } else {
        extra_ = 0;
        sourceLevel_ = level;
        sourceRequest_ = region;
    }
    return source_->setRequest(sourceRequest_, sourceLevel_);
}

void OG3TileImageStage::getRequest(RegionRect& region, int8_t& level)
{
    region = request_;
    level = level_;
}

int32_t OG3TileImageStage::begin()
{
    rows_.reset();
    if (extra_ > 0) {
        // Source rows are reduced as they arrive: what waits between strips are output rows, at
        // most one source strip's worth beyond the strip handed out.
        const int64_t rowBytes =
            std::max<int64_t>(request_.width(), 0) * source_->bandCount() * source_->bytesPerSample();
        const int64_t capacity = 2 * int64_t(source_->stripHeight());
        if (capacity > INT32_MAX)
            return DB_STS_NOT_FOUND;
        rows_ = std::make_unique<StripRowBuffer>(int32_t(capacity), rowBytes, request_.y0);
        reducedRow_.assign(size_t(rowBytes), 0);
        sourceRowsSeen_ = 0;
    }
    rowBytesHeld_ = rows_ ? rows_->capacity() * rows_->rowBytes() : 0;
    if (const int32_t status = source_->begin())
        return status;
    strips_.start(request_, source_->stripHeight());
    return 0;
}

int32_t OG3TileImageStage::readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount)
{
    if (extra_ > 0)
        return readReduced(rect, data, byteCount);
    if (const int32_t status = source_->readStrip(rect, data, byteCount))
        return status;
    strips_.advance();
    return 0;
}

int32_t OG3TileImageStage::readReduced(RegionRect& rect, const uint8_t*& data, int64_t& byteCount)
{
    const int64_t b = int64_t(1) << extra_;
    const RegionRect strip = strips_.next();
    const int32_t r = int32_t(strip.height());
    const int64_t pixelBytes = int64_t(source_->bandCount()) * source_->bytesPerSample();
    const int64_t sourceRowBytes = sourceRequest_.width() * pixelBytes;
    const int64_t outWidth = strip.width();
    // Pixels kept: every b-th of the source row, as far as the source row reaches.
    const int64_t kept = std::min<int64_t>(outWidth, (sourceRequest_.width() + b - 1) / b);
    rows_->discardTaken();
    while (rows_->available() < r && source_->hasMoreStrips()) {
        RegionRect piece;
        const uint8_t* rows = nullptr;
        int64_t size = 0;
        if (const int32_t status = source_->readStrip(piece, rows, size))
            return status;
        if (piece.height() <= 0)
            break;
        if (piece.width() != sourceRequest_.width() || rows == nullptr || size < piece.height() * sourceRowBytes)
            return DB_STS_NOT_FOUND;
        // Every b-th row of the source, counted from its first, becomes an output row.
        for (int64_t i = (b - sourceRowsSeen_ % b) % b; i < piece.height(); i += b) {
            const uint8_t* from = rows + i * sourceRowBytes;
            for (int64_t j = 0; j < kept; ++j)
                std::memcpy(reducedRow_.data() + j * pixelBytes, from + j * b * pixelBytes, size_t(pixelBytes));
            if (!rows_->append(1, reducedRow_.data()))
                return DB_STS_NOT_FOUND;
        }
        sourceRowsSeen_ += piece.height();
    }
    // Rows the source no longer has are zeros.
    if (rows_->available() < r) {
        std::fill(reducedRow_.begin(), reducedRow_.end(), uint8_t(0));
        while (rows_->available() < r)
            if (!rows_->append(1, reducedRow_.data()))
                return DB_STS_NOT_FOUND;
    }
    rect = strip;
    data = rows_->take(r);
    byteCount = int64_t(std::max(r, 0)) * outWidth * pixelBytes;
    strips_.advance();
    return 0;
}

int32_t OG3TileImageStage::end()
{
    rows_.reset();
    return source_->end();
}

} // namespace Quorvel
