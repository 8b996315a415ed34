/*
 * Copies pixels between 8-bit buffers without colour maths. The setters store the buffer pointers,
 * pitches and layouts and copy them into the shared log. convert then walks the destination size
 * and copies one source sample into every destination component. Both setters must run before
 * convert, because width and height come only from setDestination.
 */
#include "tests/common/FakeColorConverter.h"

namespace QuorvelTest {

using namespace Quorvel;

void FakeColorConverter::setDestination(void* data, int32_t width, int32_t height, int32_t rowPitch,
                                        const PixelProperties& properties)
{
    destination_ = static_cast<uint8_t*>(data);
    width_ = width;
    height_ = height;
    destinationPitch_ = rowPitch;
    destinationProperties_ = properties;
    log_->destinationPitch = rowPitch;
    log_->lastDestination = properties;
}

void FakeColorConverter::setSource(const void* data, int32_t, int32_t, int32_t rowPitch,
                                   const PixelProperties& properties)
{
    source_ = static_cast<const uint8_t*>(data);
    sourcePitch_ = rowPitch;
    sourceProperties_ = properties;
    log_->sourcePitch = rowPitch;
    log_->lastSource = properties;
}

void FakeColorConverter::convert()
{
    ++log_->converted;
    // Pixel-interleaved data steps by the samples per pixel, and other layouts step by one sample.
    const int32_t sourceStep =
        sourceProperties_.interleave() == INTERLEAVE_PIXEL ? sourceProperties_.samplesPerPixel() : 1;
    const int32_t destinationStep =
        destinationProperties_.interleave() == INTERLEAVE_PIXEL ? destinationProperties_.samplesPerPixel() : 1;
    for (int32_t y = 0; y < height_; ++y) {
        // Rows advance by pitch in bytes, and the product is widened so that y times pitch cannot
        // overflow 32 bits.
        const uint8_t* in = source_ + int64_t(y) * sourcePitch_;
        uint8_t* out = destination_ + int64_t(y) * destinationPitch_;
        for (int32_t x = 0; x < width_; ++x) {
            const uint8_t value = in[int64_t(x) * sourceStep + sourceProperties_.bandOffset(0)];
            // With RGB offsets 0, 1 and 2 and a grey value of 200 at x = 2, row bytes 6, 7 and 8
            // become 200.
            for (int32_t i = 0; i < destinationProperties_.componentCount(); ++i)
                out[int64_t(x) * destinationStep + destinationProperties_.bandOffset(i)] = value;
        }
    }
}

} // namespace QuorvelTest
