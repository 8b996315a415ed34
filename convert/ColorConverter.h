#pragma once
#include <cstdint>

namespace Quorvel {

class PixelProperties;
class ColorMap;

// Converts a rectangle of pixels in one pixel format into a rectangle in another: colour
// space, sample type and value range in one pass, with optional colour maps and
// window/level on either side. Setters only store; convert() validates everything and
// throws QVUtilException (15001-15006) before it writes the first destination pixel.
// A converter may convert any number of buffer pairs in turn; one thread uses it at a time.
class ColorConverter {
public:
    virtual ~ColorConverter() = default;

    virtual void setDestination(void* data, int32_t width, int32_t height, int32_t rowPitch,
                                const PixelProperties& properties) = 0;
    virtual void setDestinationColorMap(const ColorMap& colorMap) = 0;
    virtual void setSource(const void* data, int32_t width, int32_t height, int32_t rowPitch,
                           const PixelProperties& properties) = 0;
    virtual void setSourceColorMap(const ColorMap& colorMap) = 0;
    // A width of exactly FLT_MAX and a centre of 0 mean "not set", each on its own.
    virtual void setSourceWindowWidth(float width) = 0;
    virtual void setSourceWindowCenter(float center) = 0;
    virtual void setDestinationWindowWidth(float width) = 0;
    virtual void setDestinationWindowCenter(float center) = 0;
    virtual void convert() = 0;
};

} // namespace Quorvel
