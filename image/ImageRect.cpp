/*
 * Implements the out-of-line arithmetic of points, sizes and rectangles: wrapping point addition
 * and subtraction, checks against negative sizes, and in-place clipping that folds any empty
 * result to the canonical empty ends.
 */
#include "image/ImageRect.h"

#include <algorithm>
#include <limits>

#include "image/ImageStatus.h"
#include "support/QVUtilException.h"

namespace Quorvel {

// Points move by whole image sizes at most; wrapping arithmetic keeps a hostile value from
// being undefined behaviour.
static int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
static int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

ImagePoint& ImagePoint::add(const ImagePoint& other)
{
    x = wrapAdd(x, other.x);
    y = wrapAdd(y, other.y);
    z = wrapAdd(z, other.z);
    return *this;
}

ImagePoint& ImagePoint::subtract(const ImagePoint& other)
{
    x = wrapSub(x, other.x);
    y = wrapSub(y, other.y);
    z = wrapSub(z, other.z);
    return *this;
}

ImageSize::ImageSize(int32_t width, int32_t height) : width_(width), height_(height)
{
    // Zero is allowed; only a negative member throws.
    if (width < 0 || height < 0)
        throw QVUtilException(QV_STS_NEGATIVE_SIZE);
}

ImageSize ImageRect::getSize() const
{
    // 64-bit widths let ends such as x0 INT32_MIN and x1 INT32_MAX give 2^32 without overflow, and
    // the next check rejects that width.
    const int64_t w = width();
    const int64_t h = height();
    constexpr int64_t maxInt = std::numeric_limits<int32_t>::max();
    if (w < 0 || h < 0 || w > maxInt || h > maxInt)
        throw QVUtilException(QV_STS_NEGATIVE_SIZE);
    return ImageSize(int32_t(w), int32_t(h));
}

ImageRect& ImageRect::intersect(const ImageRect& other)
{
    // {0,0..9,9} clipped by {5,5..20,20} gives {5,5..9,9}; disjoint ranges leave a negative width
    // or height for normalizeEmpty.
    x0 = std::max(x0, other.x0);
    y0 = std::max(y0, other.y0);
    x1 = std::min(x1, other.x1);
    y1 = std::min(y1, other.y1);
    return normalizeEmpty();
}

ImageRect& ImageRect::normalizeEmpty()
{
    // Width and height are normalised separately, so a rectangle empty in one direction keeps its
    // ends in the other.
    if (width() < 0) {
        x0 = 0;
        x1 = -1;
    }
    if (height() < 0) {
        y0 = 1;
        y1 = 0;
    }
    return *this;
}

} // namespace Quorvel
