/*
 * Integer geometry for resolution levels. Sizes are divided by powers of two, rounding up;
 * rectangles are clipped to a level's size and moved between levels. Results that could leave the
 * 32-bit range are clamped instead of wrapping. shiftCeil underlies levelSize, isRectInsideLevel
 * and clipRectToLevel, while the two rectangle-moving functions combine it with the shift helpers
 * below.
 */
#include "image/LevelGeometry.h"

#include <algorithm>
#include <limits>

namespace Quorvel {

namespace {

constexpr int64_t INT32_MAX_64 = std::numeric_limits<int32_t>::max();
constexpr int64_t INT32_MIN_64 = std::numeric_limits<int32_t>::min();

int32_t saturate(int64_t v)
{
    return int32_t(std::clamp(v, INT32_MIN_64, INT32_MAX_64));
}

// v x 2^bits without overflow: any bits of 32 or more saturate a non-zero value.
int32_t shiftLeftSaturating(int32_t v, int32_t bits)
{
    // Shift counts of 32 or more could overflow the 64-bit product, so they saturate at once.
    if (v == 0 || bits <= 0)
        return v;
    if (bits >= 32)
        return v > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    return saturate(int64_t(v) * (int64_t(1) << bits));
}

// Floor of v / 2^bits; every 32-bit value is 0 or -1 after 31 bits.
int32_t shiftRightArithmetic(int32_t v, int32_t bits)
{
    // The count is capped at 31 because shifting an int32 by 32 or more is undefined.
    return bits <= 0 ? v : v >> std::min(bits, 31);
}

constexpr int32_t MIN_LEVEL = -128;
constexpr int32_t MAX_LEVEL = 127;

} // namespace

int32_t shiftCeil(int32_t v, int32_t level)
{
    if (v == 0 || level == 0)
        return v;
    // A negative value is negated in 64 bits, rounded as a positive and negated back, so
    // shiftCeil(-5, 1) is -3; INT32_MIN first saturates to INT32_MAX.
    if (v < 0)
        return saturate(-int64_t(shiftCeil(saturate(-int64_t(v)), level)));
    if (level < 0)
        return shiftLeftSaturating(v, -level);
    // Ceiling division without overflow: shiftCeil(5, 1) is ((5 - 1) >> 1) + 1 = 3, and any
    // positive value becomes 1 once the level is 31 or more.
    return ((v - 1) >> std::min(level, 31)) + 1;
}

RegionRect intersectRects(const RegionRect& a, const RegionRect& b)
{
    const RegionRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    return r.x1 < r.x0 || r.y1 < r.y0 ? RegionRect{} : r;
}

int32_t levelSize(const LevelSize& size, int32_t level, LevelSize& out)
{
    out.width = shiftCeil(size.width, level);
    out.height = shiftCeil(size.height, level);
    return 0;
}

bool isRectInsideLevel(int32_t width, int32_t height, const RegionRect& rect, int32_t level)
{
    return rect.x0 >= 0 && rect.y0 >= 0 && rect.x1 < shiftCeil(width, level) && rect.y1 < shiftCeil(height, level);
}

int32_t clipRectToLevel(int32_t width, int32_t height, RegionRect& rect, int32_t level)
{
    // The last index is formed in 64 bits so that subtracting 1 from a saturated size cannot wrap;
    // an image of size 0 gives -1 and empties the rectangle.
    const int64_t lastColumn = int64_t(shiftCeil(width, level)) - 1;
    const int64_t lastRow = int64_t(shiftCeil(height, level)) - 1;
    rect.x0 = std::max(rect.x0, 0);
    rect.y0 = std::max(rect.y0, 0);
    rect.x1 = saturate(std::min<int64_t>(rect.x1, lastColumn));
    rect.y1 = saturate(std::min<int64_t>(rect.y1, lastRow));
    if (rect.width() < 0 || rect.height() < 0)
        rect = RegionRect();
    return 0;
}

int32_t scaleRectToLevel(const RegionRect& rect, int32_t level, const RegionRect& bounds, RegionRect& out)
{
    if (rect.x0 < bounds.x0 || rect.y0 < bounds.y0 || rect.x1 > bounds.x1 || rect.y1 > bounds.y1)
        return LEVEL_STS_OUTSIDE;
    if (level == 0) {
        out = rect;
        return 0;
    }
    RegionRect r;
    if (level < 0) {
        r.x0 = shiftLeftSaturating(rect.x0, -level);
        r.y0 = shiftLeftSaturating(rect.y0, -level);
    } else {
        // The near corner rounds toward minus infinity while the size rounds up, so at level 1
        // columns 3..8 (width 6) become 1..3.
        r.x0 = shiftRightArithmetic(rect.x0, level);
        r.y0 = shiftRightArithmetic(rect.y0, level);
    }
    const int64_t w = shiftCeil(saturate(rect.width()), level);
    const int64_t h = shiftCeil(saturate(rect.height()), level);
    r.x1 = saturate(r.x0 + w - 1);
    r.y1 = saturate(r.y0 + h - 1);
    out = r;
    return 0;
}

int32_t mapRectBetweenLevels(const RegionRect& rect, int32_t shift, const LevelSize& fullSize, int32_t targetLevel,
                             RegionRect& out)
{
    // The source level is worked out in full integers: as a signed byte it would wrap.
    const int32_t sourceLevel = targetLevel - shift;
    if (sourceLevel < MIN_LEVEL || sourceLevel > MAX_LEVEL)
        return LEVEL_STS_OUTSIDE;
    if (!isRectInsideLevel(fullSize.width, fullSize.height, rect, sourceLevel))
        return LEVEL_STS_OUTSIDE;
    LevelSize target;
    levelSize(fullSize, targetLevel, target);
    RegionRect r = rect;
    if (shift < 0) {
        LevelSize source;
        levelSize(fullSize, sourceLevel, source);
        // The far edge keeps the first pixel of its block, except at the image's last
        // column or row, which maps onto the target's last.
        r.x0 = shiftLeftSaturating(rect.x0, -shift);
        r.y0 = shiftLeftSaturating(rect.y0, -shift);
        // For a 10-pixel-wide image with shift -1 (source level 1, width 5), column 4 maps to 9
        // and column 3 maps to 6.
        r.x1 = rect.x1 == source.width - 1 ? target.width - 1 : shiftLeftSaturating(rect.x1, -shift);
        r.y1 = rect.y1 == source.height - 1 ? target.height - 1 : shiftLeftSaturating(rect.y1, -shift);
    } else if (shift > 0) {
        // The count is capped at 62 so that the 64-bit mask 2^bits - 1 stays defined. The far edge
        // rounds up, so with shift 1 column 7 becomes 4 before it is clamped to the target's last
        // column.
        const int32_t bits = std::min(shift, 62);
        const int64_t round = (int64_t(1) << bits) - 1;
        r.x0 = std::max(shiftRightArithmetic(rect.x0, shift), 0);
        r.y0 = std::max(shiftRightArithmetic(rect.y0, shift), 0);
        r.x1 = saturate(std::min<int64_t>((int64_t(rect.x1) + round) >> bits, int64_t(target.width) - 1));
        r.y1 = saturate(std::min<int64_t>((int64_t(rect.y1) + round) >> bits, int64_t(target.height) - 1));
        if (r.width() < 0 || r.height() < 0)
            r = RegionRect();
    }
    out = r;
    return 0;
}

} // namespace Quorvel
