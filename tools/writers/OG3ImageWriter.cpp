/*
 * Turns pixels into an OG3 container. og3WriterRecord checks the image and options and builds the
 * image-info record. encodeOG3Packets splits the samples into one plane per band, runs the forward
 * transform and encodes the subbands into keyed packets. og3ContainerOfPackets lays those out with
 * layOutBlockData and hands the image-info object, the optional georeference and metadata objects
 * and the block data to ContainerBuilder. The record is built first because the encoding and the
 * layout both read it. geoRecordPayload and og3ImageInfoBody serialise the pieces the builder
 * takes.
 */
#include "tools/writers/OG3ImageWriter.h"

#include "format/container/OG3ImageInfoObject.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/SubbandEncoder.h"

#include <bit>
#include <stdexcept>

namespace Quorvel {

namespace {

// Image-info flag bits: the base bit is always set, 0x4 marks slopes before packets, 0x8000 marks
// a stored crop.
constexpr uint64_t kFlagsBase = 0x2;
constexpr uint64_t kFlagSlopes = 0x4;
constexpr uint64_t kFlagCropped = 0x8000;
// Every record gets 32 bit planes, which with the band count fixes the number of keys per block in
// the layout.
constexpr int kBitPlanes = 32;

// Used only when the options give no colour code, so other band counts need an explicit one.
int defaultColourCode(int bands)
{
    switch (bands) {
    case 1: return 1;
    case 3: return 10;
    case 4: return 11;
    default: throw std::invalid_argument("the writer takes 1, 3 or 4 bands");
    }
}

// 10 maps to 4 and 11 to 16; every other code gets 1 for signed 15-bit samples and 19 otherwise.
int defaultTransformCode(int colourCode, bool isSigned)
{
    switch (colourCode) {
    case 10: return 4;
    case 11: return 16;
    default: return isSigned ? 1 : 19;
    }
}

// A slope that differs from packet to packet, so that readers cannot mix them up unnoticed.
uint16_t slopeOf(const BlockKey& key)
{
    // Example: block 2, band 1, subband 3, plane 4 gives 262 + 31 + 21 + 4 + 1 = 319; larger sums
    // wrap to 16 bits.
    return static_cast<uint16_t>(key.blockNumber * 131 + key.band * 31 + key.subband * 7 + key.bitPlane + 1);
}

} // namespace

OG3ImageInfoRecord og3WriterRecord(const OG3PixelImage& image, const OG3WriteOptions& options)
{
    // The samples must be exactly width × height × bands, interleaved.
    if (image.samples.size() != size_t(image.width) * image.height * size_t(image.bands))
        throw std::invalid_argument("sample count does not match the size");
    OG3ImageInfoRecord r;
    r.imageIndex = static_cast<uint32_t>(options.imageIndex);
    r.width = image.width;
    r.height = image.height;
    r.levelCount = static_cast<uint8_t>(options.levels);
    r.blockSize = static_cast<uint16_t>(options.blockSize);
    r.bandCount = static_cast<uint16_t>(image.bands);
    r.bitPlaneCount = kBitPlanes;
    // 15 stands for signed 16-bit samples; 8 and 16 are unsigned.
    switch (options.bitsPerSample) {
    case 8: r.dataType = 5; r.sampleMin = 0; r.sampleMax = 255; break;
    case 16: r.dataType = 7; r.sampleMin = 0; r.sampleMax = 65535; break;
    case 15: r.dataType = 8; r.sampleMin = -32768; r.sampleMax = 32767; break;
    default: throw std::invalid_argument("bits per sample must be 8, 15 or 16");
    }
    r.colourCode = options.colourCode != 0 ? options.colourCode : defaultColourCode(image.bands);
    // The default transform follows the colour code actually chosen, so an explicit colour code
    // also changes it.
    r.parameterB = options.transformCode != 0 ? options.transformCode
                                              : defaultTransformCode(r.colourCode, options.bitsPerSample == 15);
    r.parameterE = options.parameterE;
    r.bit2Flag = options.blocks.slopes;
    r.blockOrderKind = options.blocks.orderKind;
    r.blockLayout = options.blocks.layout;
    // Crop fields are copied only for a cropped image; otherwise they keep the record's defaults.
    if (options.cropped) {
        r.cropped = true;
        r.cropX0 = options.cropX0;
        r.cropY0 = options.cropY0;
        r.cropX1 = options.cropX1;
        r.cropY1 = options.cropY1;
        r.cropLevel = options.cropLevel;
    }
    r.derive();
    if (r.validate() != 0)
        throw std::invalid_argument("the record's choices describe no valid image");
    // Checked after the record is valid, against the range set by the sample type.
    for (int32_t v : image.samples)
        if (v < r.sampleMin || v > r.sampleMax)
            throw std::invalid_argument("a sample lies outside the range of its type");
    return r;
}

std::vector<OG3Packet> encodeOG3Packets(const OG3ImageInfoRecord& record, const OG3PixelImage& image,
                                        const OG3WriteOptions& options)
{
    // Samples are deinterleaved: sample i × bands + b goes to plane b at position i, so RGB index
    // 7 is pixel 2, band 1.
    const size_t count = size_t(image.width) * image.height;
    std::vector<std::vector<int32_t>> planes(size_t(image.bands), std::vector<int32_t>(count));
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < image.bands; ++b)
            planes[size_t(b)][i] = image.samples[i * size_t(image.bands) + size_t(b)];
    const auto subbands = forwardTransformImage(record, std::move(planes));
    std::vector<OG3Packet> packets;
    for (CodedPiece& piece : encodeSubbands(record, subbands, options.coding)) {
        OG3Packet packet;
        packet.key = piece.key;
        packet.bytes = std::move(piece.plane.bytes);
        packet.raw = piece.plane.raw;
        // Slopes are filled only when asked for; the layout writes them only when the record's
        // bit-2 flag is set.
        packet.slope = options.blocks.slopes ? slopeOf(piece.key) : 0;
        packets.push_back(std::move(packet));
    }
    return packets;
}

namespace {

// A 16-bit count and a type byte, then each value in 2 bytes for type 7 and in 1 byte otherwise.
void writeValues(ByteWriter& w, const OG3ValueArray& array)
{
    w.u16(array.values.size()).u8(uint64_t(array.type));
    for (uint16_t v : array.values)
        w.be(v, array.type == 7 ? 2 : 1);
}

} // namespace

std::vector<uint8_t> geoRecordPayload(const OG3GeoPlacement& geo, const OG3ValueArray* transparent,
                                      const OG3ValueArray* noData)
{
    ByteWriter w;
    // Bit 0 is always set; 0x04 and 0x08 say whether transparent and no-data arrays follow the six
    // numbers.
    w.u8(0x01 | (transparent ? 0x04 : 0) | (noData ? 0x08 : 0));
    for (double v : {geo.xOrigin, geo.yOrigin, geo.xEnd, geo.yEnd, geo.xResolution, geo.yResolution})
        w.u64(std::bit_cast<uint64_t>(v));
    if (transparent)
        writeValues(w, *transparent);
    if (noData)
        writeValues(w, *noData);
    return w.data();
}

std::vector<uint8_t> writeOG3Container(const OG3PixelImage& image, const OG3WriteOptions& options)
{
    const OG3ImageInfoRecord record = og3WriterRecord(image, options);
    return og3ContainerOfPackets(record, encodeOG3Packets(record, image, options), options);
}

ImageInfoBody og3ImageInfoBody(const OG3ImageInfoRecord& record)
{
    ImageInfoBody info;
    info.flags = kFlagsBase | (record.bit2Flag ? kFlagSlopes : 0) | (record.cropped ? kFlagCropped : 0);
    info.width = record.width;
    info.height = record.height;
    info.levelCount = record.levelCount;
    info.bandCount = record.bandCount;
    info.bitPlaneCount = record.bitPlaneCount;
    info.blockSize = record.blockSize;
    // Bits per sample come from the data type, so 15 (signed) and 16 stay distinct.
    info.bitsPerSample = bitsPerSampleOfDataType(record.dataType);
    info.sampleMin = record.sampleMin;
    info.sampleMax = record.sampleMax;
    info.colourCode = static_cast<uint8_t>(record.colourCode);
    info.parameterA = static_cast<uint8_t>(record.parameterA);
    info.parameterB = static_cast<uint8_t>(record.parameterB);
    info.parameterC = record.parameterC;
    info.parameterD = static_cast<uint8_t>(record.parameterD);
    info.parameterE = static_cast<uint8_t>(record.parameterE);
    info.cropX0 = static_cast<uint32_t>(record.cropX0);
    info.cropY0 = static_cast<uint32_t>(record.cropY0);
    info.cropX1 = static_cast<uint32_t>(record.cropX1);
    info.cropY1 = static_cast<uint32_t>(record.cropY1);
    info.cropLevel = record.cropLevel;
    return info;
}

std::vector<uint8_t> og3ContainerOfPackets(const OG3ImageInfoRecord& record, const std::vector<OG3Packet>& packets,
                                           const OG3WriteOptions& options)
{
    const int version = options.blocks.indexVersion;
    const int32_t index = static_cast<int32_t>(record.imageIndex);
    BlockDataChoice choice = options.blocks;
    // Slopes follow the record, not the options, so the body agrees with the image-info flag even
    // for a record built elsewhere.
    choice.slopes = record.bit2Flag;
    // The header size is measured with the same index and version that blockData uses below, so
    // version-0 index positions land right.
    const BlockDataBody body = layOutBlockData(record, packets, choice, blockDataHeaderSize(index, version));

    ContainerBuilder builder;
    builder.imageInfo(index, og3ImageInfoBody(record));
    if (options.geo)
        builder.data(3, 0, index, geoRecordPayload(*options.geo, nullptr, nullptr));
    // The metadata object is written only when there are bytes for it, always under index 0.
    if (!options.metadataBlock.empty())
        builder.data(1, 0, 0, options.metadataBlock);
    builder.blockData(index, body, static_cast<uint8_t>(version));
    return builder.bytes();
}

} // namespace Quorvel
