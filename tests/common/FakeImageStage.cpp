/*
 * Serves a synthetic image through the strip protocol. setRequest stores a region and level, and
 * begin works out how many strips cover it. Each readStrip fills a reused buffer with sampleAt
 * values for the next stripHeight rows, with the last strip shorter. end resets the state.
 * Progress goes to the hooks at begin, after each strip and at end.
 */
#include "tests/common/FakeImageStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Quorvel;

namespace QuorvelTest {

FakeImageStage::FakeImageStage(int32_t width, int32_t height, uint16_t bands, uint8_t bytesPerSample, uint8_t levels,
                               int32_t stripHeight, ProgressHook* progress, InterruptHook* interrupt)
    : ImageStage(stripHeight, progress, interrupt),
      width_(width),
      height_(height),
      bands_(bands),
      bytesPerSample_(bytesPerSample),
      levels_(levels)
{
}

uint32_t FakeImageStage::sampleAt(int32_t x, int32_t y, int32_t band, int32_t level)
{
    // For example, sampleAt(4, 2, 1, 0) is 12 + 10 + 7 = 29.
    return uint32_t(x * 3 + y * 5 + band * 7 + level * 11);
}

int32_t FakeImageStage::mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out)
{
    // The same level serves as both source and target, with the full base size.
    return mapRectBetweenLevels(region, level, LevelSize{width_, height_}, level, out);
}

int32_t FakeImageStage::setRequest(const RegionRect& region, int8_t level)
{
    request_ = region;
    level_ = level;
    return 0;
}

void FakeImageStage::getRequest(RegionRect& region, int8_t& level)
{
    region = request_;
    level = level_;
}

int32_t FakeImageStage::begin()
{
    ++beginCount_;
    // A scripted failure still counts as a call and leaves the earlier strip state.
    if (failBeginWith)
        return failBeginWith;
    nextRow_ = request_.y0;
    const int64_t rows = std::max<int64_t>(request_.height(), 0);
    // Rounds up: 40 rows in 16-row strips give 3 strips of 16, 16 and 8 rows. No rows, or a strip
    // height of zero, gives none.
    stripsLeft_ = stripHeight() > 0 ? (rows + stripHeight() - 1) / stripHeight() : 0;
    hooks().reportProgress(0.0f);
    return 0;
}

bool FakeImageStage::hasMoreStrips()
{
    return stripsLeft_ > 0;
}

int32_t FakeImageStage::readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount)
{
    if (failStripWith)
        return failStripWith;
    if (stripsLeft_ <= 0)
        return 2009;
    // Rows are inclusive, and the last strip stops at the request's bottom row.
    rect = RegionRect{request_.x0, nextRow_, request_.x1, std::min<int32_t>(request_.y1, nextRow_ + stripHeight() - 1)};
    const int64_t w = rect.width();
    const int64_t h = rect.height();
    // The buffer is reused, so the next call overwrites the previous strip's data and end frees
    // it.
    strip_.assign(size_t(w * h * bands_ * bytesPerSample_), 0);
    uint8_t* p = strip_.data();
    for (int32_t y = rect.y0; y <= rect.y1; ++y) {
        for (int32_t x = rect.x0; x <= rect.x1; ++x) {
            for (int32_t b = 0; b < bands_; ++b) {
                const uint32_t v = sampleAt(x, y, b, level_);
                // One-byte samples keep the low 8 bits and two-byte samples the low 16, in host
                // byte order.
                if (bytesPerSample_ == 1) {
                    *p = uint8_t(v);
                } else if (bytesPerSample_ == 2) {
                    const uint16_t s = uint16_t(v);
                    std::memcpy(p, &s, 2);
                } else {
                    const float f = float(v);
                    std::memcpy(p, &f, 4);
                }
                p += bytesPerSample_;
            }
        }
    }
    data = strip_.data();
    byteCount = int64_t(strip_.size());
    nextRow_ = rect.y1 + 1;
    --stripsLeft_;
    // At least one row, so an empty request cannot divide by zero: after the first 16 of 40 rows,
    // progress is 0.4.
    const int64_t rows = std::max<int64_t>(request_.height(), 1);
    hooks().reportProgress(float(double(nextRow_ - request_.y0) / double(rows)));
    return 0;
}

int32_t FakeImageStage::end()
{
    ++endCount_;
    stripsLeft_ = 0;
    strip_.clear();
    hooks().reportProgress(1.0f);
    return 0;
}

double FakeImageStage::xEnd()
{
    // Position of the last column: origin 10, resolution 0.5 and width 100 give 59.5.
    return originX + std::fabs(resolutionX) * (width_ - 1);
}

double FakeImageStage::yEnd()
{
    // Y runs downward from the origin, whatever the sign of resolutionY.
    return originY - std::fabs(resolutionY) * (height_ - 1);
}

} // namespace QuorvelTest
