/*
 * Sizes the one-strip buffer and finds a pixel's byte in it: x times bytes per pixel plus y times
 * the row stride, with z unused.
 */
#include "export/ImageWriter.h"

namespace Quorvel {

int64_t ImageWriter::computeBufferSize()
{
    return rowStride() * stripHeight();
}

uint8_t* ImageWriter::stripPixelAddress(int32_t x, int32_t y, int32_t)
{
    const PixelProperties& format = properties();
    return buffer() + static_cast<int64_t>(x) * format.samplesPerPixel() * format.bytesPerSample() +
           static_cast<int64_t>(y) * rowStride();
}

} // namespace Quorvel
