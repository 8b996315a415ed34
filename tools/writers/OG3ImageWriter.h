#pragma once
// Test-only writer of whole OG3 containers from pixels: the image-info object, the coded blocks
// in any order kind, layout and index form, and optionally the georeference and metadata
// objects. Decoding its files losslessly gives the pixels back.
#include "format/og3/OG3ImageInfoRecord.h"
#include "tools/writers/BitPlaneEncoder.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3BlockDataWriter.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Quorvel {

// Pixels handed to the writer: 1 (grey), 3 (RGB) or 4 (CMYK) interleaved bands.
struct OG3PixelImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int bands = 1;
    std::vector<int32_t> samples;   // width x height x bands, row by row

    int32_t at(uint32_t row, uint32_t column, int band) const
    {
        return samples[(size_t(row) * width + column) * size_t(bands) + size_t(band)];
    }
};

// The six numbers of a georeference record.
struct OG3GeoPlacement {
    double xOrigin = 0, yOrigin = 0, xEnd = 0, yEnd = 0, xResolution = 1, yResolution = 1;
};

struct OG3WriteOptions {
    int levels = 2;
    int blockSize = 16;
    BlockDataChoice blocks;      // order kind, layout, index version, slopes
    int bitsPerSample = 8;       // 8, 16 (unsigned) or 15 (signed 16-bit)
    int colourCode = 0;          // 0: from the bands (1 grey, 10 RGB, 11 CMYK)
    int transformCode = 0;       // 0: the usual one for the colour code (19 grey, 4 RGB, 16 CMYK)
    int parameterE = 1;
    int32_t imageIndex = 0;
    BitPlaneEncodeOptions coding;   // lossy or raw planes
    // A crop kept in the record (and its code-block windows): inclusive rectangle at cropLevel.
    bool cropped = false;
    int32_t cropX0 = 0, cropY0 = 0, cropX1 = 0, cropY1 = 0;
    uint8_t cropLevel = 0;
    std::optional<OG3GeoPlacement> geo;   // data object (3, 0, image index)
    std::vector<uint8_t> metadataBlock;   // data object (1, 0, 0) when not empty
};

// The record the writer stores for an image and its options (throws std::invalid_argument for
// choices the format cannot carry).
OG3ImageInfoRecord og3WriterRecord(const OG3PixelImage& image, const OG3WriteOptions& options);

// The coded pieces of an image, slopes filled in when the options ask for them.
std::vector<OG3Packet> encodeOG3Packets(const OG3ImageInfoRecord& record, const OG3PixelImage& image,
                                        const OG3WriteOptions& options);

// The whole container.
std::vector<uint8_t> writeOG3Container(const OG3PixelImage& image, const OG3WriteOptions& options = {});

// A container of already coded pieces for the record (its sizes, bands, sample type, colour
// code, transform, slope flag and crop), laid out and accompanied as the options say.
std::vector<uint8_t> og3ContainerOfPackets(const OG3ImageInfoRecord& record, const std::vector<OG3Packet>& packets,
                                           const OG3WriteOptions& options);

// A transparent or no-data value as the georeference record stores it.
struct OG3ValueArray {
    int32_t type = 5;   // 5 bytes, 7 16-bit values
    std::vector<uint16_t> values;
};

// The payload of a georeference data object: the six numbers, then the values given.
std::vector<uint8_t> geoRecordPayload(const OG3GeoPlacement& geo, const OG3ValueArray* transparent = nullptr,
                                      const OG3ValueArray* noData = nullptr);

// The kind-1 body that stores the record.
ImageInfoBody og3ImageInfoBody(const OG3ImageInfoRecord& record);

} // namespace Quorvel
