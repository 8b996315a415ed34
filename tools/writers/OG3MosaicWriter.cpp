/*
 * Builds one container holding several tiles, written in fileOrder or in index order when that is
 * empty. Each tile is either an embedded older-generation file or an OG3 image. OG3 images get
 * their record, packets and block body as in the single-image writer, with index version 1 forced.
 * An optional georeference object with transparent and no-data values follows each tile. A tile's
 * image index is its position in the list, not its position in the file order. placeInGrid derives
 * a tile's georeference from a grid origin and pixel size.
 */
#include "tools/writers/OG3MosaicWriter.h"

#include "tools/writers/ContainerBuilder.h"

#include <numeric>
#include <stdexcept>

namespace Quorvel {

namespace {

// Every OG3 tile uses version-1 index entries, whatever its options say.
constexpr int kIndexVersion = 1;

} // namespace

OG3GeoPlacement placeInGrid(double xOrigin, double yOrigin, double xResolution, double yResolution, int64_t column,
                            int64_t row, uint32_t width, uint32_t height)
{
    OG3GeoPlacement geo;
    geo.xResolution = xResolution;
    geo.yResolution = yResolution;
    // Example: origin (100, 500), resolution 2, column 3, row 4, size 10 × 5 gives origin (106,
    // 492) and end (124, 484); the end is the last pixel's coordinate.
    geo.xOrigin = xOrigin + double(column) * xResolution;
    geo.yOrigin = yOrigin - double(row) * yResolution;
    geo.xEnd = geo.xOrigin + double(width - 1) * xResolution;
    geo.yEnd = geo.yOrigin - double(height - 1) * yResolution;
    return geo;
}

std::vector<uint8_t> writeOG3Mosaic(const std::vector<OG3MosaicTile>& tiles, const OG3MosaicOptions& options)
{
    std::vector<size_t> order = options.fileOrder;
    // With no order given the tiles go out as 0, 1, 2, …
    if (order.empty()) {
        order.resize(tiles.size());
        std::iota(order.begin(), order.end(), size_t(0));
    }
    ContainerBuilder builder;
    if (options.version) {
        const std::vector<uint8_t>& v = *options.version;
        if (v.size() != 4)
            throw std::invalid_argument("a version has four bytes");
        builder.version(v[0], v[1], v[2], v[3]);
    }
    for (size_t i : order) {
        // An index in the order beyond the list throws before anything of that tile is written.
        if (i >= tiles.size())
            throw std::invalid_argument("the file order names a tile that is not there");
        const OG3MosaicTile& tile = tiles[i];
        const auto index = int32_t(i);
        if (!tile.embeddedOG2.empty()) {
            builder.embeddedImage(index, tile.embeddedOG2);
        } else {
            OG3WriteOptions choice = tile.options;
            choice.imageIndex = index;
            choice.blocks.indexVersion = kIndexVersion;
            const OG3ImageInfoRecord record = og3WriterRecord(tile.image, choice);
            // Slopes come from the tile's options, which also set the record's bit-2 flag, so the
            // body and the image-info object agree.
            const BlockDataBody body = layOutBlockData(record, encodeOG3Packets(record, tile.image, choice),
                                                       choice.blocks, blockDataHeaderSize(index, kIndexVersion));
            builder.imageInfo(index, og3ImageInfoBody(record));
            builder.blockData(index, body, uint8_t(kIndexVersion));
        }
        // The georeference object follows the tile's own objects and carries the arrays only when
        // they are set.
        if (tile.geo)
            builder.data(3, 0, index,
                         geoRecordPayload(*tile.geo, tile.transparent ? &*tile.transparent : nullptr,
                                          tile.noData ? &*tile.noData : nullptr));
    }
    return builder.bytes();
}

} // namespace Quorvel
