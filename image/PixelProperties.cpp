/*
 * Derives pixel layout from colour space and sample type: the sample type sets the bits per
 * sample, the colour space sets the samples per pixel, and band offsets are rebuilt after each
 * colour-space change. Unknown codes give 0 samples or 0 bits, not an error.
 */
#include "image/PixelProperties.h"

namespace Quorvel {

uint8_t samplesPerColorSpace(int32_t colorSpace)
{
    switch (colorSpace) {
    case COLOR_SPACE_RGB:
    case COLOR_SPACE_YIQ:
        return 3;
    case COLOR_SPACE_CMYK:
    case COLOR_SPACE_RGBK:
    case COLOR_SPACE_YIQK:
        return 4;
    case COLOR_SPACE_GRAY:
        return 1;
    default:
        return 0;
    }
}

int32_t bytesPerSampleType(int32_t sampleType)
{
    switch (sampleType) {
    case SAMPLE_TYPE_U8:
        return 1;
    case SAMPLE_TYPE_U16:
        return 2;
    case SAMPLE_TYPE_I32:
    case SAMPLE_TYPE_F32:
        return 4;
    case SAMPLE_TYPE_F64:
        return 8;
    default:
        return 0;
    }
}

// Defaults to pixel-interleaved RGB with 8-bit samples, so 3 samples per pixel.
PixelProperties::PixelProperties() : PixelProperties(INTERLEAVE_PIXEL, COLOR_SPACE_RGB, SAMPLE_TYPE_U8) {}

PixelProperties::PixelProperties(int32_t interleave, int32_t colorSpace, int32_t sampleType)
    : interleave_(interleave),
      colorSpace_(colorSpace),
      bitsPerSample_(8 * bytesPerSampleType(sampleType)),
      samplesPerPixel_(samplesPerColorSpace(colorSpace)),
      rowAlignment_(1),
      bandOffsets_{},
      sampleType_(sampleType)
{
    // Runs last so that the offsets are built from the fields just set.
    setBandOffsets(nullptr);
}

void PixelProperties::setColorSpace(int32_t colorSpace)
{
    colorSpace_ = colorSpace;
    const int32_t components = samplesPerColorSpace(colorSpace);
    // Samples per pixel only grow, keeping padding samples, except under gray, which resets them
    // to 1. For example, RGB with 4 samples stays at 4 under CMYK and becomes 1 under gray.
    if (samplesPerPixel_ < components || colorSpace == COLOR_SPACE_GRAY)
        samplesPerPixel_ = components;
    setBandOffsets(nullptr);
}

void PixelProperties::setBandOffsets(const int32_t* offsets)
{
    const int32_t n = componentCount();
    // A null array gives identity offsets 0, 1, 2, …, and every slot past the component count is
    // zeroed.
    for (int32_t i = 0; i < MAX_COLOR_COMPONENTS; ++i)
        bandOffsets_[i] = i < n ? (offsets ? offsets[i] : i) : 0;
}

bool PixelProperties::operator==(const PixelProperties& other) const
{
    if (interleave_ != other.interleave_ || colorSpace_ != other.colorSpace_ ||
        bitsPerSample_ != other.bitsPerSample_ || samplesPerPixel_ != other.samplesPerPixel_ ||
        rowAlignment_ != other.rowAlignment_)
        return false;
    // Every component's offset counts: line and band layouts hold one sample per pixel, yet
    // their components may sit in different orders.
    const int32_t n = componentCount();
    for (int32_t i = 0; i < n; ++i) {
        if (bandOffsets_[i] != other.bandOffsets_[i])
            return false;
    }
    return true;
}

} // namespace Quorvel
