#pragma once
#include <cstdint>

namespace Quorvel {

// Status codes raised by the image model and pipeline.
enum : int32_t {
    QV_STS_NEGATIVE_SIZE = 6001,
    QV_STS_BAD_REGION = 6002,
    QV_STS_BAD_REGION_DEPTH = 6003,
    QV_STS_COLORMAP_SAMPLE_TYPE = 11001,
    QV_STS_NO_CONVERTER = 11002,
    QV_STS_FILL_SAMPLE_TYPE = 11005,
    QV_STS_PIXEL_CONVERSION = 11006,
    QV_STS_BAD_IMAGE_PROPERTY = 13022,
};

} // namespace Quorvel
