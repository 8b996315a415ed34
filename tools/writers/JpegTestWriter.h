#pragma once
// JPEG files for tests, made with libjpeg: patterned pixels of 1 to 4 components, written
// baseline or progressive, and the library's own decoding of a file to compare a reader with.
#include <cstdint>
#include <string>
#include <vector>

namespace Quorvel {

// width x height pixels of `components` samples each, row by row.
struct JpegTestImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    std::vector<uint8_t> samples;
};

struct JpegWriteOptions {
    int quality = 95;
    bool progressive = false;
};

// Smooth ramps with a little texture, different in every component.
JpegTestImage jpegTestPattern(uint32_t width, uint32_t height, int components);

// 1 component is written grey, 3 RGB (stored as YCbCr), 4 CMYK, any other count as the
// library's unknown colour space. Throws std::runtime_error with the library's text on failure.
std::vector<uint8_t> writeJpeg(const JpegTestImage& image, const JpegWriteOptions& options = {});

// The library's decoding of a whole file into its output colour space; throws on failure.
JpegTestImage decodeJpeg(const std::vector<uint8_t>& bytes);

} // namespace Quorvel
