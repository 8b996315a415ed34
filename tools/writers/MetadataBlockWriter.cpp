#include "tools/writers/MetadataBlockWriter.h"

#include "support/MetadataValue.h"

#include <cstring>

namespace Quorvel {

namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint64_t v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

MetadataBlockWriter::MetadataBlockWriter(int16_t version)
{
    appendBigEndian(bytes_, static_cast<uint16_t>(version), 2);
    appendBigEndian(bytes_, 0, 2);
}

void MetadataBlockWriter::u32(uint32_t v) { appendBigEndian(bytes_, v, 4); }

MetadataBlockWriter& MetadataBlockWriter::rawTag(const std::string& name, int32_t type, uint32_t count,
                                                 const std::vector<uint32_t>& dims,
                                                 const std::vector<uint8_t>& valueBytes)
{
    u32(0);
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.push_back(0);
    u32(static_cast<uint32_t>(type));
    u32(count);
    u32(static_cast<uint32_t>(dims.size()));
    for (uint32_t d : dims)
        u32(d);
    bytes_.insert(bytes_.end(), valueBytes.begin(), valueBytes.end());
    return *this;
}

MetadataBlockWriter& MetadataBlockWriter::numbers(const std::string& name, int32_t type,
                                                  const std::vector<uint32_t>& dims, const std::vector<double>& values)
{
    std::vector<uint8_t> stored;
    for (double v : values) {
        switch (type) {
        case METADATA_UINT8: appendBigEndian(stored, static_cast<uint8_t>(v), 1); break;
        case METADATA_SINT8: appendBigEndian(stored, static_cast<uint8_t>(static_cast<int8_t>(v)), 1); break;
        case METADATA_UINT16: appendBigEndian(stored, static_cast<uint16_t>(v), 2); break;
        case METADATA_SINT16: appendBigEndian(stored, static_cast<uint16_t>(static_cast<int16_t>(v)), 2); break;
        case METADATA_UINT32: appendBigEndian(stored, static_cast<uint32_t>(v), 4); break;
        case METADATA_SINT32: appendBigEndian(stored, static_cast<uint32_t>(static_cast<int32_t>(v)), 4); break;
        case METADATA_FLOAT32: {
            const float f = static_cast<float>(v);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            appendBigEndian(stored, bits, 4);
            break;
        }
        case METADATA_FLOAT64: {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            appendBigEndian(stored, bits, 8);
            break;
        }
        default: break;
        }
    }
    return rawTag(name, type, static_cast<uint32_t>(values.size()), dims, stored);
}

MetadataBlockWriter& MetadataBlockWriter::texts(const std::string& name, const std::vector<uint32_t>& dims,
                                                const std::vector<std::string>& texts)
{
    std::vector<uint8_t> stored;
    for (const std::string& t : texts) {
        stored.insert(stored.end(), t.begin(), t.end());
        stored.push_back(0);
    }
    return rawTag(name, METADATA_STRING, static_cast<uint32_t>(texts.size()), dims, stored);
}

MetadataBlockWriter& MetadataBlockWriter::end()
{
    return rawTag("IMAGE::EOM", METADATA_UINT16, 1, {}, {0x00, 0x05});
}

} // namespace Quorvel
