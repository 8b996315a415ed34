// og2write: makes an older-generation (OG2) file from an 8-bit PNM image (P5 grey or P6 RGB),
// with the coder's choices given as options. For tests, benchmarks and fuzz seeds.
#include "tools/writers/OG2ImageWriter.h"
#include "tools/cmd/CommandFiles.h"
#include "tools/writers/PnmImage.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

using namespace Quorvel;

namespace {

void usage()
{
    std::fputs("usage: og2write [options] input.pnm output.ond\n"
               "  --levels N        wavelet levels (default 3)\n"
               "  --step S          quantisation step of the normalised coefficients (default 1)\n"
               "  --block W[xH]     block size in each subband (default 64)\n"
               "  --chunk W[xH]     chunk size in each block (default 32)\n"
               "  --dither          add the dither pattern to the first band\n",
               stderr);
}

// Parses "W" or "WxH". A lone number sets both sides, so "64" gives 64 x 64 and "64x32" gives
// width 64 and height 32. Text that is empty, has trailing characters, lacks a height after 'x',
// or has a side outside 1..1000000 is rejected, and width and height are written only on success.
bool size(const char* text, int& width, int& height)
{
    char* end = nullptr;
    const long w = std::strtol(text, &end, 10);
    long h = w;
    // The 'x' part is tried only when digits were read. Text such as "x5" skips this block and
    // fails the final check.
    if (end != text && *end == 'x') {
        const char* rest = end + 1;
        h = std::strtol(rest, &end, 10);
        if (end == rest)
            return false;
    }
    if (end == text || *end != '\0' || w < 1 || h < 1 || w > 1000000 || h > 1000000)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    OG2WriteOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value matches only when another argument follows. A trailing
        // "--levels" therefore falls to the unknown-option branch and exits with status 2.
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (arg == "--levels" && hasValue) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            // Accepts 0 to 31 levels. The value is stored before the check because any rejection
            // exits just below.
            ok = *end == '\0' && v >= 0 && v <= 31;
            options.levels = int(v);
        } else if (arg == "--step" && hasValue) {
            char* end = nullptr;
            options.step = std::strtof(argv[++i], &end);
            // Any non-negative float is accepted, 0 included. A NaN compares false against 0 and
            // is rejected.
            ok = *end == '\0' && options.step >= 0;
        } else if (arg == "--block" && hasValue) {
            ok = size(argv[++i], options.blockWidth, options.blockHeight);
        } else if (arg == "--chunk" && hasValue) {
            ok = size(argv[++i], options.chunkWidth, options.chunkHeight);
        } else if (arg == "--dither") {
            options.dither = true;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            // Any other argument that starts with '-' is unknown, a lone "-" included.
            ok = false;
        } else {
            files.push_back(arg);
        }
        if (!ok) {
            usage();
            return 2;
        }
    }
    // Exactly one input path and one output path are needed, in that order, and options may come
    // between or after them.
    if (files.size() != 2) {
        usage();
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!readWholeFile("og2write", files[0], bytes))
        return 1;
    OG3PixelImage image;
    // readPnm reports the sample depth it found. This command refuses anything but 8 bits before
    // encoding.
    int bits = 8;
    std::string error;
    if (!readPnm(bytes, image, bits, error)) {
        std::fprintf(stderr, "og2write: %s: %s\n", files[0].c_str(), error.c_str());
        return 1;
    }
    if (bits != 8) {
        std::fprintf(stderr, "og2write: %s: only 8-bit images are written\n", files[0].c_str());
        return 1;
    }
    std::vector<uint8_t> file;
    // Encoding failures arrive as exceptions and end with status 1, like file errors. Bad
    // arguments use status 2.
    try {
        file = writeOG2File(image, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "og2write: %s\n", e.what());
        return 1;
    }
    // Status 0 only when the output file was written in full.
    return writeWholeFile("og2write", files[1], file) ? 0 : 1;
}
