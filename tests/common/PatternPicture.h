#pragma once
// Pixels for the tests that serve and plan images: every sample a little different from its
// neighbours, so that a piece taken from the wrong place shows.
#include "tools/writers/OG3ImageWriter.h"

namespace QuorvelTest {

inline Quorvel::OG3PixelImage patternPicture(uint32_t width, uint32_t height, int bands)
{
    Quorvel::OG3PixelImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    image.samples.resize(size_t(width) * height * size_t(bands));
    for (size_t i = 0; i < image.samples.size(); ++i)
        image.samples[i] = int32_t((i * 7 + (i / 13) * 5) & 255);
    return image;
}

} // namespace QuorvelTest
