#include "image/CoarsestLevelRegion.h"

#include "image/ImageReader.h"

namespace Quorvel {

namespace {

// Halves count times, rounding up; every 32-bit size is settled within 64 halvings, so a
// hostile level count costs nothing.
int32_t halve(int32_t size, int32_t count)
{
    int64_t v = size;
    for (int32_t i = 0; i < count && i < 64; ++i)
        v = (v + 1) / 2;
    return int32_t(v);
}

} // namespace

CoarsestLevelRegion::CoarsestLevelRegion(ImageReader& reader)
    : CoarsestLevelRegion(reader.width(), reader.height(), reader.levelCount())
{
}

CoarsestLevelRegion::CoarsestLevelRegion(int32_t width, int32_t height, int32_t levelCount)
    : levelCount_(levelCount), rect_(0, 0, 0, halve(width, levelCount) - 1, halve(height, levelCount) - 1, 0)
{
}

} // namespace Quorvel
