#pragma once
// One read of an image rectangle at a resolution level into the pixel memory a host describes
// in an image request: the request's level and level rectangle, the output layout, and the
// drive of a region decoder into a scene buffer over the host's memory.
#include "decoder_shell/com/QVInterfaces.h"
#include "image/ImageRect.h"
#include "image/PixelProperties.h"

#include <cstddef>

namespace Quorvel {

class PixelValue;
class RegionDecoder;

// Resolution levels a request may select.
constexpr int32_t MIN_REQUEST_LEVEL = -128;
constexpr int32_t MAX_REQUEST_LEVEL = 127;

// level = ceil(-log2 magnification); a magnification that selects no level (0, negative, not
// a number, infinite) gives a level outside MIN..MAX_REQUEST_LEVEL. The rectangle, in pixels
// of that level: x0 = trunc(x), y0 = trunc(y), x1 = trunc(x + width - 1), y1 = trunc(y +
// height - 1). Returns its height. Throws QVUtilException 6002 for a negative width or height
// and for coordinates that are no 32-bit integers.
int32_t requestToLevelAndRect(const ImageRequest& request, ImageRect& rect, int32_t& level);

// The bytes of host memory the request describes for a width x height rectangle in the given
// layout: height rows of the request's row stride, or in band interleave one such plane per
// band offset. Throws QVUtilException 6002 when the layout cannot be placed in such memory
// (a row stride shorter than a row, band offsets outside a pixel or a row, no sample size, line
// or band interleave with other than one sample per pixel).
size_t requestBufferBytes(const ImageRequest& request, const PixelProperties& properties, int64_t width,
                          int64_t height);

// One read into the request's buffer with the region decoder, whose caller has set nothing.
// The progress sink (may be null) hears startValue and endValue around the read; a level
// outside MIN..MAX_REQUEST_LEVEL gives E_FAIL before anything else happens. Any failure of
// the read itself gives E_FAIL; the buffer may then be partly written, never outside what
// the request describes.
HRESULT readRegionIntoBuffer(ImageRequest& request, RegionDecoder& regionDecoder, const ImageInfo& info,
                             const PixelValue& background, IProgressSink* progress, double startValue,
                             double endValue);

} // namespace Quorvel
