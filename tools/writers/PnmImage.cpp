/*
 * Reads a binary P5 or P6 image. The header holds width, height and maxval as decimal numbers
 * separated by white space and '#' comments. The samples follow row by row, one byte each, or two
 * big-endian bytes when maxval exceeds 255. They are stored interleaved in an OG3PixelImage.
 */
#include "tools/writers/PnmImage.h"

#include <cctype>

namespace Quorvel {

namespace {

// The next header number, skipping white space and comments.
bool headerNumber(const std::vector<uint8_t>& bytes, size_t& at, uint64_t& value)
{
    // White space and comment lines are skipped in turn until neither comes next, since comments
    // may stand between any two numbers.
    for (;;) {
        while (at < bytes.size() && std::isspace(bytes[at]))
            ++at;
        if (at < bytes.size() && bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n')
                ++at;
            continue;
        }
        break;
    }
    if (at >= bytes.size() || !std::isdigit(bytes[at]))
        return false;
    value = 0;
    while (at < bytes.size() && std::isdigit(bytes[at])) {
        value = value * 10 + uint64_t(bytes[at++] - '0');
        // Stops at 32 bits so the running value cannot overflow and fits the image's sizes.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    return true;
}

} // namespace

bool readPnm(const std::vector<uint8_t>& bytes, OG3PixelImage& image, int& bitsPerSample, std::string& error)
{
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) {
        error = "not a binary PNM image (P5 or P6)";
        return false;
    }
    const int bands = bytes[1] == '5' ? 1 : 3;
    size_t at = 2;
    uint64_t width = 0, height = 0, maxval = 0;
    // Exactly one white-space byte must follow maxval; the samples start right after it.
    if (!headerNumber(bytes, at, width) || !headerNumber(bytes, at, height) || !headerNumber(bytes, at, maxval) ||
        at >= bytes.size() || !std::isspace(bytes[at])) {
        error = "damaged PNM header";
        return false;
    }
    ++at;   // the single white-space byte before the samples
    if (width == 0 || height == 0 || maxval == 0 || maxval > 65535) {
        error = "PNM size or maximum value out of range";
        return false;
    }
    // Example: maxval 255 gives 1-byte samples; maxval 256 gives 2-byte samples.
    const uint64_t sampleBytes = maxval > 255 ? 2 : 1;
    const uint64_t count = width * height * uint64_t(bands);
    // The division undoes the multiplication to catch overflow; bytes left after the samples are
    // ignored. Example: 4 × 3 P6 with maxval 1000 needs 36 samples, 72 bytes.
    if (count / width / height != uint64_t(bands) || bytes.size() - at < count * sampleBytes) {
        error = "PNM samples cut short";
        return false;
    }
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.bands = bands;
    image.samples.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes.data() + at + i * sampleBytes;
        image.samples[i] = sampleBytes == 2 ? int32_t((p[0] << 8) | p[1]) : int32_t(p[0]);
    }
    // The width depends on the sample size, not maxval, so maxval 1023 reports 16.
    bitsPerSample = sampleBytes == 2 ? 16 : 8;
    return true;
}

} // namespace Quorvel
