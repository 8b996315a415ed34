// og3mosaic: makes a mosaic container from PNM images (P5 grey or P6 RGB, 8 or 16 bits), each
// placed at a column and row of a pixel grid by a georeference record. For tests and benchmarks.
#include "tools/writers/OG3MosaicWriter.h"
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
    std::fputs("usage: og3mosaic [options] output.ond tile.pnm column row [tile.pnm column row ...]\n"
               "  --levels N        wavelet levels of every tile (default 2)\n"
               "  --block N         code-block size (default 16)\n"
               "  --origin X Y      world position of the grid's pixel (0, 0) (default 0 0)\n"
               "  --pixel S         world size of one pixel (default 1)\n"
               "  --no-data V       no-data value of the first tile, one sample per band (repeatable)\n",
               stderr);
}

// Accepts any base-10 integer that fills the whole text, negative ones included, and leaves range
// checks to callers. value is written even when false is returned.
bool number(const char* text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0';
}

bool real(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    int levels = 2, block = 16;
    double x = 0, y = 0, pixel = 1;
    std::vector<uint16_t> noData;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long long n = 0;
        double d = 0;
        const bool more = i + 1 < argc;
        // A bad or missing value is not an error of its own. The option then matches no branch
        // and, because it starts with '-', is rejected with status 2. --levels and --block both
        // accept 1 to 4095.
        if ((arg == "--levels" || arg == "--block") && more && number(argv[i + 1], n) && n > 0 && n < 4096) {
            (arg == "--levels" ? levels : block) = int(n);
            ++i;
        } else if (arg == "--origin" && i + 2 < argc && real(argv[i + 1], x) && real(argv[i + 2], y)) {
            i += 2;
        } else if (arg == "--pixel" && more && real(argv[i + 1], d) && d > 0) {
            pixel = d;
            ++i;
        } else if (arg == "--no-data" && more && number(argv[i + 1], n) && n >= 0 && n <= 65535) {
            noData.push_back(uint16_t(n));
            ++i;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg.size() > 1) {
            usage();
            return 2;
        } else {
            rest.push_back(arg);
        }
    }
    // rest holds the output path followed by triples of tile, column and row. That makes 4 entries
    // for one tile and 7 for two, while 5 or 6 leave an incomplete triple and are refused.
    if (rest.size() < 4 || (rest.size() - 1) % 3 != 0) {
        usage();
        return 2;
    }

    std::vector<OG3MosaicTile> tiles;
    for (size_t i = 1; i < rest.size(); i += 3) {
        long long column = 0, row = 0;
        // Column and row are parsed before the tile file is read, so a bad number stops the
        // command without opening that file.
        if (!number(rest[i + 1].c_str(), column) || !number(rest[i + 2].c_str(), row)) {
            usage();
            return 2;
        }
        std::vector<uint8_t> bytes;
        if (!readWholeFile("og3mosaic", rest[i], bytes))
            return 1;
        OG3MosaicTile tile;
        tile.options.levels = levels;
        tile.options.blockSize = block;
        std::string error;
        // Each tile keeps the depth of its own PNM, so 8-bit and 16-bit tiles can be mixed in one
        // run.
        if (!readPnm(bytes, tile.image, tile.options.bitsPerSample, error)) {
            std::fprintf(stderr, "og3mosaic: %s: %s\n", rest[i].c_str(), error.c_str());
            return 1;
        }
        // Every tile shares the origin and a square pixel of the given size. Only its grid column
        // and row and its own width and height differ.
        tile.geo = placeInGrid(x, y, pixel, pixel, column, row, tile.image.width, tile.image.height);
        // No-data values attach to the first tile alone, and the code passed with them depends on
        // whether that tile is 8-bit.
        if (tiles.empty() && !noData.empty())
            tile.noData = OG3ValueArray{tile.options.bitsPerSample == 8 ? 5 : 7, noData};
        tiles.push_back(std::move(tile));
    }
    std::vector<uint8_t> container;
    try {
        container = writeOG3Mosaic(tiles);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "og3mosaic: %s\n", e.what());
        return 1;
    }
    // The output is opened only after every tile is read and the container is encoded, so any
    // earlier failure leaves the output path untouched.
    return writeWholeFile("og3mosaic", rest[0], container) ? 0 : 1;
}
