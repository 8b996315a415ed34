#pragma once
#include <cstdint>

namespace Quorvel {

// A point of an image or a scene buffer (z always 0).
struct ImagePoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;

    ImagePoint() = default;
    ImagePoint(int32_t px, int32_t py, int32_t pz = 0) : x(px), y(py), z(pz) {}

    ImagePoint& add(const ImagePoint& other);
    ImagePoint& subtract(const ImagePoint& other);
    bool operator==(const ImagePoint&) const = default;
};

// A width and height that are never negative.
class ImageSize {
public:
    ImageSize() = default;
    // Throws QVUtilException 6001 for a negative member.
    ImageSize(int32_t width, int32_t height);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool operator==(const ImageSize&) const = default;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// A rectangle of image pixels with inclusive ends (z always 0). The empty rectangle is
// {0, 1, 0, -1, 0, 0}. Widths are computed in 64 bits: ends come from callers and files.
struct ImageRect {
    int32_t x0 = 0;
    int32_t y0 = 1;
    int32_t z0 = 0;
    int32_t x1 = -1;
    int32_t y1 = 0;
    int32_t z1 = 0;

    ImageRect() = default;
    ImageRect(int32_t ax0, int32_t ay0, int32_t az0, int32_t ax1, int32_t ay1, int32_t az1)
        : x0(ax0), y0(ay0), z0(az0), x1(ax1), y1(ay1), z1(az1)
    {
    }

    int64_t width() const { return int64_t(x1) - x0 + 1; }
    int64_t height() const { return int64_t(y1) - y0 + 1; }
    bool isEmpty() const { return width() <= 0 || height() <= 0; }

    // Throws QVUtilException 6001 when the width or height is negative (or beyond 32 bits).
    ImageSize getSize() const;

    // Clips in place; an empty width becomes x0 0, x1 -1 and an empty height y0 1, y1 0.
    ImageRect& intersect(const ImageRect& other);
    // Normalises an empty width or height to the empty ends, as intersect does.
    ImageRect& normalizeEmpty();

    bool operator==(const ImageRect&) const = default;
};

} // namespace Quorvel
