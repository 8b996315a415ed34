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
        const int64_t rowBytes = sourceRequest_.width() * source_->bandCount() * source_->bytesPerSample();
        const int64_t capacity = int64_t(source_->stripHeight()) << (extra_ + 1);
        if (capacity > INT32_MAX)
            return DB_STS_NOT_FOUND;
        rows_ = std::make_unique<StripRowBuffer>(int32_t(capacity), rowBytes, sourceRequest_.y0);
    }
    if (const int32_t status = source_->begin())
        return status;
    rowsPerStrip_ = source_->stripHeight();
    stripsDone_ = 0;
    nextStrip_ = RegionRect{request_.x0, request_.y0, request_.x1,
                            int32_t(std::min<int64_t>(request_.y1, int64_t(request_.y0) + rowsPerStrip_ - 1))};
    const int64_t rows = std::max<int64_t>(request_.height(), 0);
    stripCount_ = uint32_t((rows + rowsPerStrip_ - 1) / rowsPerStrip_);
    return 0;
}

void OG3TileImageStage::advance()
{
    ++stripsDone_;
    nextStrip_.y0 = int32_t(std::min<int64_t>(int64_t(nextStrip_.y0) + rowsPerStrip_, INT32_MAX));
    nextStrip_.y1 = int32_t(std::min<int64_t>(int64_t(nextStrip_.y1) + rowsPerStrip_, request_.y1));
}

int32_t OG3TileImageStage::readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount)
{
    if (extra_ > 0)
        return readReduced(rect, data, byteCount);
    if (const int32_t status = source_->readStrip(rect, data, byteCount))
        return status;
    advance();
    return 0;
}

int32_t OG3TileImageStage::readReduced(RegionRect& rect, const uint8_t*& data, int64_t& byteCount)
{
    const int32_t b = int32_t(1) << extra_;
    const int32_t r = int32_t(nextStrip_.height());
    const int64_t pixelBytes = int64_t(source_->bandCount()) * source_->bytesPerSample();
    const int64_t sourceRowBytes = rows_->rowBytes();
    while (int64_t(rows_->available()) < int64_t(b) * r && source_->hasMoreStrips()) {
        RegionRect piece;
        const uint8_t* rows = nullptr;
        int64_t size = 0;
        if (const int32_t status = source_->readStrip(piece, rows, size))
            return status;
        if (piece.height() <= 0)
            break;
        if (piece.width() != sourceRequest_.width() || rows == nullptr || size < piece.height() * sourceRowBytes ||
            !rows_->append(int32_t(piece.height()), rows))
            return DB_STS_NOT_FOUND;
    }
    const int64_t outWidth = nextStrip_.width();
    output_.resize(size_t(std::max<int64_t>(r, 0) * outWidth * pixelBytes));
    // Pixels kept: every b-th of the source row, as far as the source row reaches.
    const int64_t kept = std::min<int64_t>(outWidth, (sourceRequest_.width() + b - 1) / b);
    for (int32_t row = 0; row < r; ++row) {
        const int32_t d = std::min(b, rows_->available());
        const uint8_t* from = rows_->take(d);
        uint8_t* to = output_.data() + row * outWidth * pixelBytes;
        if (d == 0) {
            std::memset(to, 0, size_t(outWidth * pixelBytes));
            continue;
        }
        for (int64_t j = 0; j < kept; ++j)
            std::memcpy(to + j * pixelBytes, from + j * b * pixelBytes, size_t(pixelBytes));
        if (kept < outWidth)
            std::memset(to + kept * pixelBytes, 0, size_t((outWidth - kept) * pixelBytes));
        rows_->discardTaken();
    }
    rect = nextStrip_;
    data = output_.data();
    byteCount = int64_t(r) * outWidth * pixelBytes;
    advance();
    return 0;
}

int32_t OG3TileImageStage::end()
{
    rows_.reset();
    return source_->end();
}

} // namespace Quorvel
