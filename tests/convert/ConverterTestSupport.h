/*
 * Helpers shared by the converter tests: pixelFormat builds a pixel-interleaved description,
 * convertPixel runs one pixel through setSource, setDestination and convert in that order, and
 * thrownCode turns a QVUtilException into its code.
 */
#pragma once
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "convert/ColorConverter.h"
#include "image/PixelProperties.h"
#include "support/QVUtilException.h"

namespace Quorvel {

inline PixelProperties pixelFormat(int32_t colorSpace, int32_t sampleType, int32_t bits = -1)
{
    PixelProperties p(INTERLEAVE_PIXEL, colorSpace, sampleType);
    // A negative value, the default, keeps the bits per sample the constructor chose.
    if (bits >= 0)
        p.setBitsPerSample(bits);
    return p;
}

// Converts one pixel held in canonical order.
template <typename D, typename S>
std::vector<D> convertPixel(ColorConverter& converter, const PixelProperties& destination,
                            const PixelProperties& source, const std::vector<S>& pixel)
{
    // Zero-filled, so bands the converter leaves alone compare as 0.
    std::vector<D> out(size_t(destination.samplesPerPixel()), D(0));
    // A 1×1 image whose pitch is the pixel's size in bytes.
    converter.setSource(pixel.data(), 1, 1, int32_t(pixel.size() * sizeof(S)), source);
    converter.setDestination(out.data(), 1, 1, int32_t(out.size() * sizeof(D)), destination);
    converter.convert();
    return out;
}

// The code of the QVUtilException that f throws, or 0.
template <typename F>
int32_t thrownCode(F&& f)
{
    try {
        f();
    } catch (const QVUtilException& e) {
        return e.code();
    }
    // Exceptions of other types are not caught and reach the test.
    return 0;
}

} // namespace Quorvel
