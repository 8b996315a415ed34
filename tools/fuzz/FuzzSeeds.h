#pragma once
// Seeds shared by the targets that read containers, written by the project's test writers.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Quorvel {
class Chunk;
}

namespace QVFuzz {

using NamedBytes = std::pair<std::string, std::vector<uint8_t>>;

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

} // namespace QVFuzz
