/*
 * Translates a host request's format fields into a PixelProperties, keeping the existing values
 * wherever a field is not recognised.
 */
#include "image/RequestToPixelProperties.h"

namespace Quorvel {

int32_t requestToPixelProperties(const ImageRequest& request, PixelProperties& properties)
{
    const ImageRequestFormat& format = request.format;
    // The colour space is set first because setColorSpace resets the band offsets and the sample
    // count, which the lines below then overwrite.
    properties.setColorSpace(mapColorSpaceCode(format.colorSpace));
    properties.setSamplesPerPixel(format.bandsPerPixel);
    // Sample codes not listed leave the sample type as it was.
    switch (format.sampleCode) {
    case REQUEST_SAMPLE_UINT8:
    case REQUEST_SAMPLE_UINT8_ALT:
        properties.setSampleType(SAMPLE_TYPE_U8);
        break;
    case REQUEST_SAMPLE_UINT16:
    case REQUEST_SAMPLE_UINT16_ALT:
        properties.setSampleType(SAMPLE_TYPE_U16);
        break;
    case REQUEST_SAMPLE_FLOAT32:
        properties.setSampleType(SAMPLE_TYPE_F32);
        break;
    default:
        break;
    }
    // An interleave out of range, or an alignment other than 1, 2, 4 or 8, is ignored.
    if (format.interleave >= INTERLEAVE_PIXEL && format.interleave <= INTERLEAVE_BAND)
        properties.setInterleave(format.interleave);
    if (format.rowAlignment == 1 || format.rowAlignment == 2 || format.rowAlignment == 4 || format.rowAlignment == 8)
        properties.setRowAlignment(format.rowAlignment);
    // Copies as many offsets as the colour space set above has components; a null pointer gives
    // the identity.
    properties.setBandOffsets(format.bandOffsets);
    properties.setBitsPerSample(format.bitsPerSample);
    return 0;
}

} // namespace Quorvel
