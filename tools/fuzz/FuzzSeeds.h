#pragma once
// Seeds shared by the targets that read containers, written by the project's test writers.
#include "tools/writers/OG3ImageWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quorvel {
class Chunk;
}

namespace QVFuzz {

using NamedBytes = std::pair<std::string, std::vector<uint8_t>>;

// A ramp with noise over the whole range of the sample width (15: signed 16-bit), different in
// every band.
Quorvel::OG3PixelImage seedPixels(uint32_t width, uint32_t height, int bands, int bits = 8);

// An older-generation file of the pixels (grey or RGB): the levels given, 8 x 8 blocks of
// 4 x 4 chunks.
std::vector<uint8_t> seedOG2File(const Quorvel::OG3PixelImage& image, int levels);

// A georeferenced mosaic of a 24 x 20 RGB OG3 tile of two levels (image 0) and the
// older-generation file of the pixels (image 1), overlapping its lower right corner.
std::vector<uint8_t> seedMosaicWithOG2Tile(const Quorvel::OG3PixelImage& image, int levels);

// Small valid OG3 files: every order kind, layout and index version, 8-bit, unsigned and
// signed 16-bit samples, grey, RGB and CMYK, lossy and raw planes, crops, slopes, several
// levels, with and without georeference and metadata.
std::vector<NamedBytes> og3SeedFiles();

// Small valid mosaics, with georeferences: grey OG3 tiles overlapping and leaving gaps, with
// transparent and no-data values and written out of index order; RGB and grey mosaics holding
// embedded older-generation tiles beside OG3 tiles, one with fewer levels than the mosaic.
std::vector<NamedBytes> mosaicSeedFiles();

// A document of the chunks, in order.
std::vector<uint8_t> documentOf(const std::vector<Quorvel::Chunk*>& chunks);

// A metadata block holding a tag of every value type and shape.
std::vector<uint8_t> seedMetadataBlock();

// The item server of a file, as an open Ondril decoder object holds it (for mosaics with
// embedded older-generation tiles too, which the object does not offer to hosts).
class ServedFile {
public:
    explicit ServedFile(const std::vector<uint8_t>& file);
    ~ServedFile();
    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;

    bool serving() const;
    // The item of that name (the schema for "schema"); false when the server gives none.
    bool item(const std::vector<uint8_t>& name, std::vector<uint8_t>& out);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace QVFuzz
