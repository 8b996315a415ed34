#pragma once
// An image writer is a scene buffer that owns a buffer of one strip and sends every completed
// strip to its output instead of keeping it.
#include "image/SceneBuffer.h"

namespace Quorvel {

class ImageWriter : public SceneBuffer {
public:
    ImageWriter() = default;
    ~ImageWriter() override = default;

    // The format of the image the writer is given (before it adapts it to its file).
    void setProperties(const PixelProperties& properties) { mutableProperties() = properties; }

protected:
    void onStrip() override { writeStrip(); }
    // The buffer holds one strip; its first byte is the strip's first pixel.
    int64_t computeBufferSize() override;
    uint8_t* stripPixelAddress(int32_t x, int32_t y, int32_t z) override;

    virtual void writeStrip() {}
};

} // namespace Quorvel
