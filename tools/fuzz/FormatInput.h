#pragma once
// The pixel-format fields of a host's image request as fuzz inputs give them: small values,
// read straight from the input, and the same fields in the form seeds are written in.
#include "image/ImageRequest.h"

#include <cstdint>

namespace QVFuzz {

struct FormatInput {
    int8_t colorSpace, colorBands, bandsPerPixel, sampleCode, interleave, rowAlignment;
    uint8_t bitsPerSample;
    int32_t rowStride;
    int8_t bandOffsets[4];

    void applyTo(Quorvel::ImageRequestFormat& f) const
    {
        f.colorSpace = colorSpace;
        f.colorBands = colorBands;
        f.bandsPerPixel = bandsPerPixel;
        f.sampleCode = sampleCode;
        f.interleave = interleave;
        f.rowAlignment = rowAlignment;
        f.rowStride = rowStride;
        f.bitsPerSample = bitsPerSample;
        for (int i = 0; i < 4; ++i)
            f.bandOffsets[i] = bandOffsets[i];
    }

    // 8-bit samples interleaved by pixel, `samples` per pixel of which `bands` are the colour
    // space's, rows of `width` pixels padded by `padding` bytes.
    static FormatInput pixels(int8_t colorSpace, int8_t bands, int8_t samples, int32_t width, int32_t padding,
                              bool reversed = false)
    {
        FormatInput in{};
        in.colorSpace = colorSpace;
        in.colorBands = bands;
        in.bandsPerPixel = samples;
        in.rowAlignment = 1;
        in.bitsPerSample = 8;
        in.rowStride = width * samples + padding;
        for (int i = 0; i < 4; ++i)
            in.bandOffsets[i] = int8_t(reversed && i < bands ? bands - 1 - i : i);
        return in;
    }
};

} // namespace QVFuzz
