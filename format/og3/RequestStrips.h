#pragma once
// The strips a stage hands out for a request: the rows of the request's region cut into strips
// of one height from its first row down, the last one shorter.
#include "image/LevelGeometry.h"

#include <algorithm>
#include <cstdint>

namespace Quorvel {

class RequestStrips {
public:
    // Strip 0 comes next. A region without rows, or a height below 1, has no strips.
    void start(const RegionRect& region, int32_t height)
    {
        region_ = region;
        height_ = height;
        done_ = 0;
        const int64_t rows = std::max<int64_t>(region.height(), 0);
        count_ = height > 0 ? uint32_t((rows + height - 1) / height) : 0;
    }

    bool hasMore() const { return done_ < count_; }
    // The region's columns and the next strip's rows; past the last strip, no rows.
    RegionRect next() const
    {
        const int64_t top = int64_t(region_.y0) + int64_t(height_) * done_;
        return RegionRect{region_.x0, int32_t(std::min<int64_t>(top, INT32_MAX)), region_.x1,
                          int32_t(std::min<int64_t>(top + height_ - 1, region_.y1))};
    }
    void advance() { ++done_; }

private:
    RegionRect region_;
    int32_t height_ = 0;
    uint32_t done_ = 0;
    uint32_t count_ = 0;
};

} // namespace Quorvel
