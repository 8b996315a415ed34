// og3write: makes an OG3 container from a PNM image (P5 grey or P6 RGB, 8 or 16 bits), with the
// image-info record's choices given as options. For tests and benchmarks.
#include "tools/writers/OG3ImageWriter.h"
#include "tools/cmd/CommandFiles.h"
#include "tools/writers/PnmImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

using namespace Quorvel;

namespace {

void usage()
{
    std::fputs("usage: og3write [options] input.pnm output.ond\n"
               "  --levels N         wavelet levels (default 2)\n"
               "  --block N          code-block size (default 16)\n"
               "  --order K          block order kind: 1 mapped, 2 descending, 5 ascending (default 5)\n"
               "  --layout L         0 interleaved, 2 indexed (default 2)\n"
               "  --index-version V  0 or 1 (default 1)\n"
               "  --colour C         colour code (default 1 grey, 10 RGB)\n"
               "  --transform T      colour transform code (default 19 grey, 4 RGB)\n"
               "  --slopes           a 16-bit slope before every packet\n"
               "  --last-plane P     drop the planes after P (lossy; default 31)\n",
               stderr);
}

// Accepts base-10 integers from -1000000 to 1000000 that fill the whole text. value changes only
// on success, and negative values are not refused here.
bool number(const char* text, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -1000000 || v > 1000000)
        return false;
    value = int(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    OG3WriteOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value only records which field to fill. The value is parsed once,
        // after the branches, so all eight such options share one parse and one error path.
        int* target = nullptr;
        if (arg == "--levels")
            target = &options.levels;
        else if (arg == "--block")
            target = &options.blockSize;
        else if (arg == "--order")
            target = &options.blocks.orderKind;
        else if (arg == "--layout")
            target = &options.blocks.layout;
        else if (arg == "--index-version")
            target = &options.blocks.indexVersion;
        else if (arg == "--colour")
            target = &options.colourCode;
        else if (arg == "--transform")
            target = &options.transformCode;
        else if (arg == "--last-plane")
            target = &options.coding.lastPlane;
        else if (arg == "--slopes")
            options.blocks.slopes = true;
        else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            usage();
            return 2;
        } else {
            files.push_back(arg);
        }
        // i advances past the value before it is parsed. A value-taking option given last, or one
        // followed by a non-number, exits with status 2. A value such as "-1" is consumed here and
        // never seen as an option.
        if (target != nullptr && (++i >= argc || !number(argv[i], *target))) {
            usage();
            return 2;
        }
    }
    // One input and one output path, with options in any position around them.
    if (files.size() != 2) {
        usage();
        return 2;
    }

    std::vector<uint8_t> bytes;
    if (!readWholeFile("og3write", files[0], bytes))
        return 1;
    OG3PixelImage image;
    std::string error;
    // The depth readPnm finds goes straight into options.bitsPerSample, so unlike og2write this
    // command accepts 16-bit PNM input.
    if (!readPnm(bytes, image, options.bitsPerSample, error)) {
        std::fprintf(stderr, "og3write: %s: %s\n", files[0].c_str(), error.c_str());
        return 1;
    }
    std::vector<uint8_t> container;
    try {
        // Writer exceptions end with status 1, and the output file is created only once the
        // container exists.
        container = writeOG3Container(image, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "og3write: %s\n", e.what());
        return 1;
    }
    return writeWholeFile("og3write", files[1], container) ? 0 : 1;
}
