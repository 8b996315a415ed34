/*
 * Builds metadata blocks big-endian through a ByteWriter. The constructor writes the version and a
 * zero 16-bit field, and each tag method appends one record through rawTag. end appends the
 * closing tag, so a complete block has its tags written between construction and end.
 */
#include "tools/writers/MetadataBlockWriter.h"

#include "support/MetadataValue.h"

#include <bit>

namespace Quorvel {

MetadataBlockWriter::MetadataBlockWriter(int16_t version)
{
    out_.u16(static_cast<uint16_t>(version)).u16(0);
}

MetadataBlockWriter& MetadataBlockWriter::rawTag(const std::string& name, int32_t type, uint32_t count,
                                                 const std::vector<uint32_t>& dims,
                                                 const std::vector<uint8_t>& valueBytes)
{
    // Record layout: a zero 32-bit field, the name and its zero byte, type, count, number of
    // dimensions, each dimension, then the value bytes. Count is checked against neither dims nor
    // the value bytes.
    out_.u32(0).text(name).u8(0).u32(static_cast<uint32_t>(type)).u32(count).u32(dims.size());
    for (uint32_t d : dims)
        out_.u32(d);
    out_.bytes(valueBytes);
    return *this;
}

MetadataBlockWriter& MetadataBlockWriter::numbers(const std::string& name, int32_t type,
                                                  const std::vector<uint32_t>& dims, const std::vector<double>& values)
{
    ByteWriter stored;
    for (double v : values) {
        // Signed types pass through their own width so negatives are stored in two's complement:
        // -1 as METADATA_SINT16 gives FF FF. An unknown type stores no bytes, while the count
        // still says values.size().
        switch (type) {
        case METADATA_UINT8: stored.u8(static_cast<uint8_t>(v)); break;
        case METADATA_SINT8: stored.u8(static_cast<uint8_t>(static_cast<int8_t>(v))); break;
        case METADATA_UINT16: stored.u16(static_cast<uint16_t>(v)); break;
        case METADATA_SINT16: stored.u16(static_cast<uint16_t>(static_cast<int16_t>(v))); break;
        case METADATA_UINT32: stored.u32(static_cast<uint32_t>(v)); break;
        case METADATA_SINT32: stored.u32(static_cast<uint32_t>(static_cast<int32_t>(v))); break;
        case METADATA_FLOAT32: stored.u32(std::bit_cast<uint32_t>(static_cast<float>(v))); break;
        case METADATA_FLOAT64: stored.u64(std::bit_cast<uint64_t>(v)); break;
        default: break;
        }
    }
    return rawTag(name, type, static_cast<uint32_t>(values.size()), dims, stored.data());
}

MetadataBlockWriter& MetadataBlockWriter::texts(const std::string& name, const std::vector<uint32_t>& dims,
                                                const std::vector<std::string>& texts)
{
    ByteWriter stored;
    for (const std::string& t : texts)
        stored.text(t).u8(0);
    // The count is the number of texts, not of bytes.
    return rawTag(name, METADATA_STRING, static_cast<uint32_t>(texts.size()), dims, stored.data());
}

MetadataBlockWriter& MetadataBlockWriter::end()
{
    // The end tag's single 16-bit value is the two bytes 00 05.
    return rawTag("IMAGE::EOM", METADATA_UINT16, 1, {}, {0x00, 0x05});
}

} // namespace Quorvel
