#pragma once
// Test-only writer of older-generation files from pixels: colour step to YIQ, forward 9/7
// lifting, dead-zone quantisation (with the decoder's dither pattern added to the first band
// when dither is on), blocks and chunks coded with a Huffman code per block and band, the file
// layout with its positions and the metadata block.
#include "tools/writers/OG3ImageWriter.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Quorvel {

class MetadataBlockWriter;

struct OG2WriteOptions {
    int levels = 3;
    // Quantisation step of every band, in units of the normalised coefficients.
    float step = 1.0f;
    // Block and chunk sizes in each subband's grid.
    int blockWidth = 64, blockHeight = 64;
    int chunkWidth = 32, chunkHeight = 32;
    uint8_t version[3] = {0, 7, 5};
    // Off: the metadata says "IMAGE::NO_DITHER" and no pattern is added.
    bool dither = false;
    // Without the FF D0 marker the file has no metadata block and its last two bytes follow
    // the last chunk.
    bool tableEndMarker = true;
    // Bands left out of a block: (subband, block, band) -> absent.
    std::function<bool(int, int, int)> bandAbsent;
    // Further tags of the metadata block.
    std::function<void(MetadataBlockWriter&)> extraTags;
};

// The noise phases the writer gives subband s.
int8_t og2WriterPhaseX(int subband);
int8_t og2WriterPhaseY(int subband);

// The quantisation step of a subband as the decoder forms it at level 0: the band's step over
// the subband's gain.
float og2SubbandStep(int subband, int levels, float bandStep);

// Forward 9/7 lifting of a line in place (low-pass samples at even positions), double
// precision, whole-sample symmetric extension; a line of one sample is left as it is.
void og2ForwardLift97(std::vector<double>& line);

// The planes the writer codes: RGB as Y, I and Q, other band counts as they are.
std::vector<std::vector<double>> og2WriterPlanes(const OG3PixelImage& image);

// The whole file. Throws std::invalid_argument for images the format cannot carry here
// (more than 3 bands, empty images).
std::vector<uint8_t> writeOG2File(const OG3PixelImage& image, const OG2WriteOptions& options = {});

// A grey file of no levels written field by field, for layouts no image gives: one block over
// the whole width x height subband, its band cut into chunks of chunkWidth x chunkHeight (the
// sizes taken as they are), a chunk table of `entries` positions, each naming a chunk of only
// its marker, and no metadata block.
std::vector<uint8_t> writeOG2OneBlockFile(uint32_t width, uint32_t height, uint32_t chunkWidth, uint32_t chunkHeight,
                                          uint32_t entries);

} // namespace Quorvel
