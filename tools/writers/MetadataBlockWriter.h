#pragma once
// Builds metadata blocks (header, typed named tags, end tag) byte by byte, big-endian, for
// tests, with every field under the caller's control so that damaged blocks can be made too.
#include "tools/writers/ContainerBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvel {

class MetadataBlockWriter {
public:
    explicit MetadataBlockWriter(int16_t version = 1);

    // A tag with its fields as given: value bytes are written as they stand.
    MetadataBlockWriter& rawTag(const std::string& name, int32_t type, uint32_t count,
                                const std::vector<uint32_t>& dims, const std::vector<uint8_t>& valueBytes);
    // A numeric tag: each value in the type's stored form; the count is the number of values.
    MetadataBlockWriter& numbers(const std::string& name, int32_t type, const std::vector<uint32_t>& dims,
                                 const std::vector<double>& values);
    // A text tag: each text followed by its zero byte.
    MetadataBlockWriter& texts(const std::string& name, const std::vector<uint32_t>& dims,
                               const std::vector<std::string>& texts);
    // The end tag "IMAGE::EOM": 16-bit, one value, no dimensions.
    MetadataBlockWriter& end();

    const std::vector<uint8_t>& bytes() const { return out_.data(); }

private:
    ByteWriter out_;
};

} // namespace Quorvel
