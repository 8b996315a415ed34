#pragma once
#include <cstdint>

namespace Quorvel {

// Resolution levels: level 0 is full resolution, level n > 0 halves the image n times (each
// halving rounding up), a negative level magnifies. Levels travel as signed bytes.

// A rectangle at one resolution level, ends inclusive; empty is {0, 0, -1, -1}.
struct RegionRect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = -1;
    int32_t y1 = -1;

    int64_t width() const { return int64_t(x1) - x0 + 1; }
    int64_t height() const { return int64_t(y1) - y0 + 1; }
    bool operator==(const RegionRect&) const = default;
};

struct LevelSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const LevelSize&) const = default;
};

// Status of a rectangle that lies outside the image at its level.
constexpr int32_t LEVEL_STS_OUTSIDE = 2009;

// The ceiling of v / 2^level (v x 2^-level for a negative level), symmetric around 0.
// Results beyond 32 bits saturate, so sizes at extreme magnifications stay ordered.
int32_t shiftCeil(int32_t v, int32_t level);
// The common part of two rectangles; {0, 0, -1, -1} when they do not meet.
RegionRect intersectRects(const RegionRect& a, const RegionRect& b);
// (shiftCeil(width, level), shiftCeil(height, level)); returns 0.
int32_t levelSize(const LevelSize& size, int32_t level, LevelSize& out);
bool isRectInsideLevel(int32_t width, int32_t height, const RegionRect& rect, int32_t level);
// Clips in place to the image at the level; an empty result is {0, 0, -1, -1}. Returns 0.
int32_t clipRectToLevel(int32_t width, int32_t height, RegionRect& rect, int32_t level);
// Moves a rectangle lying inside `bounds` by `level` levels; 2009 when it does not lie inside.
int32_t scaleRectToLevel(const RegionRect& rect, int32_t level, const RegionRect& bounds, RegionRect& out);
// Maps a rectangle given at level targetLevel - shift to targetLevel of an image of full size
// `fullSize`; 2009 when it lies outside the image at its level (or that level is no level).
int32_t mapRectBetweenLevels(const RegionRect& rect, int32_t shift, const LevelSize& fullSize, int32_t targetLevel,
                             RegionRect& out);

} // namespace Quorvel
