#pragma once
#include <cstdint>

#include "image/ImageRect.h"

namespace Quorvel {

class ImageReader;

// An image's coarsest resolution level and the whole image at that level: the overview
// that Quiblet requests start from.
class CoarsestLevelRegion {
public:
    explicit CoarsestLevelRegion(ImageReader& reader);
    CoarsestLevelRegion(int32_t width, int32_t height, int32_t levelCount);

    int32_t levelCount() const { return levelCount_; }
    const ImageRect& rect() const { return rect_; }

private:
    int32_t levelCount_;
    ImageRect rect_;
};

} // namespace Quorvel
