#pragma once
#include <cstdint>

namespace Quorvel {

// Codes raised by converters as QVUtilException; every one is raised before the first
// destination pixel is written.
enum : int32_t {
    QV_STS_CONVERTER_COLOR_SPACES = 15001,  // colour spaces are not the kernel's pair
    QV_STS_CONVERTER_SAMPLE_SIZE = 15002,   // a side's bytes per sample are not the kernel's
    QV_STS_CONVERTER_RANGE = 15003,         // a range maximum below its minimum
    QV_STS_CONVERTER_SPACE_MISMATCH = 15004, // same-space kernel given unrelated colour spaces
    QV_STS_CONVERTER_NO_BUFFER = 15005,     // conversion without both data pointers
    QV_STS_CONVERTER_COLOR_MAP = 15006,     // a colour-mapped side that cannot hold palette indices
};

} // namespace Quorvel
