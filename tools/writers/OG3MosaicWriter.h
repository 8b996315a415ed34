#pragma once
// Test-only writer of mosaics: one container holding several images, OG3 tiles coded from
// pixels and older-generation files embedded whole (kind 7), each placed by a georeference
// record that may carry transparent and no-data values. Tiles may leave gaps, overlap, or be
// written out of index order.
#include "tools/writers/OG3ImageWriter.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Quorvel {

struct OG3MosaicTile {
    OG3PixelImage image;                  // an OG3 tile, coded with the options
    OG3WriteOptions options;              // its image index is the tile's place in the list
    std::vector<uint8_t> embeddedOG2;     // when not empty, the tile is this file instead
    std::optional<OG3GeoPlacement> geo;   // none: no georeference object
    std::optional<OG3ValueArray> transparent;
    std::optional<OG3ValueArray> noData;
};

struct OG3MosaicOptions {
    // The tiles in the order their objects are written (default: index order).
    std::vector<size_t> fileOrder;
    // Version bytes of the container (default: the current version).
    std::optional<std::vector<uint8_t>> version;
};

// The georeference of a width x height tile whose first pixel lies at (column, row) of a grid of
// the given origin and pixel size (y falling downwards).
OG3GeoPlacement placeInGrid(double xOrigin, double yOrigin, double xResolution, double yResolution, int64_t column,
                            int64_t row, uint32_t width, uint32_t height);

std::vector<uint8_t> writeOG3Mosaic(const std::vector<OG3MosaicTile>& tiles, const OG3MosaicOptions& options = {});

} // namespace Quorvel
