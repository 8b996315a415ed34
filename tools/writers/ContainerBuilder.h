#pragma once
// Lays out Ondril containers byte by byte for tests and fixtures: the file header, objects of
// every kind with chosen header widths, stated lengths and bodies, well-formed or deliberately
// damaged. Nothing is checked: what is asked for is written.
#include "format/container/DBObjectHeader.h"
#include "support/QVDynamicMemStream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quorvel {

// A growing big-endian byte buffer.
class ByteWriter {
public:
    ByteWriter& u8(uint64_t value) { return be(value, 1); }
    ByteWriter& u16(uint64_t value) { return be(value, 2); }
    ByteWriter& u32(uint64_t value) { return be(value, 4); }
    ByteWriter& u64(uint64_t value) { return be(value, 8); }
    // The low width bytes of value, most significant first (width 0 to 8).
    ByteWriter& be(uint64_t value, unsigned width);
    ByteWriter& bytes(const std::vector<uint8_t>& data);
    ByteWriter& text(const std::string& data);

    const std::vector<uint8_t>& data() const { return data_; }
    size_t size() const { return data_.size(); }

private:
    std::vector<uint8_t> data_;
};

// How an object header is stored. Every -1 means "as the container's own writer would":
// identifiers by their value, extra and index when non-zero, version bytes when one is non-zero.
struct HeaderForm {
    int id1Width = -1;       // 0, 1, 2 or 4 bytes
    int id2Width = -1;
    int extraPresent = -1;   // 0 or 1
    int indexPresent = -1;
    int versionBytes = -1;   // 0 or 1
    int lengthWidth = 8;     // 1, 2, 4 or 8 bytes
    uint8_t reservedBits = 0;            // or-ed into the flag byte (0x10, 0x20, 0x80)
    std::optional<uint64_t> length;      // stated body length; default: the body's size
    uint8_t flagByte(int32_t kind, uint8_t version1, uint8_t version2) const;

    static HeaderForm widths(int id1, int id2, int length)
    {
        HeaderForm form;
        form.id1Width = id1;
        form.id2Width = id2;
        form.lengthWidth = length;
        return form;
    }
    static HeaderForm stating(uint64_t length, int lengthWidth = 8)
    {
        HeaderForm form;
        form.length = length;
        form.lengthWidth = lengthWidth;
        return form;
    }
};

// The fields of a kind-1 body, stored as given.
struct ImageInfoBody {
    uint64_t flags = 0x6;
    uint32_t width = 64;
    uint32_t height = 48;
    uint8_t levelCount = 2;
    uint16_t bandCount = 1;
    uint8_t bitPlaneCount = 8;
    uint16_t blockSize = 32;
    uint8_t bitsPerSample = 8;
    int32_t sampleMin = 0;
    int32_t sampleMax = 255;
    uint8_t colourCode = 1;
    uint8_t parameterA = 0;
    uint8_t parameterB = 1;
    uint32_t parameterC = 0;
    uint8_t parameterD = 0;
    uint8_t parameterE = 1;
    // Written when flags has bit 15.
    uint32_t cropX0 = 0, cropY0 = 0, cropX1 = 0, cropY1 = 0;
    uint8_t cropLevel = 0;

    std::vector<uint8_t> bytes() const;
};

// The prefix of a kind-4 body followed by coded bytes.
struct BlockDataBody {
    uint8_t orderKind = 1;
    uint8_t layout = 4;
    uint64_t dataSize = 0;
    // Layout 2 only: written in indexWidth bytes (4 for body version 0, 8 for 1).
    int64_t indexPosition = 0;
    unsigned indexWidth = 4;
    std::vector<uint8_t> coded;

    std::vector<uint8_t> bytes() const;
};

// A kind-2 body: the count (default: the payload's size), then the payload.
std::vector<uint8_t> dataBody(const std::vector<uint8_t>& payload, std::optional<uint32_t> count = {});

// A stored object header followed by nothing: the flag byte, width byte, fields and length.
std::vector<uint8_t> objectHeaderBytes(const DBObjectHeader& header, uint64_t length, const HeaderForm& form = {});

class ContainerBuilder {
public:
    struct Placed {
        DBObjectHeader header;
        int64_t headerPosition;
        int64_t bodyPosition;
        int64_t bodySize;
    };

    // "ondr" 3.0.26.113.
    ContainerBuilder();

    ContainerBuilder& magic(const std::string& fourBytes);
    ContainerBuilder& version(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth);

    // Any object: the header stored as the form says, then the body as given.
    ContainerBuilder& object(const DBObjectHeader& header, const std::vector<uint8_t>& body, const HeaderForm& form = {});
    ContainerBuilder& raw(int32_t id1, int32_t id2, int32_t index, const std::vector<uint8_t>& body,
                          const HeaderForm& form = {});
    ContainerBuilder& data(int32_t id1, int32_t id2, int32_t index, const std::vector<uint8_t>& payload,
                           const HeaderForm& form = {});
    ContainerBuilder& imageInfo(int32_t index, const ImageInfoBody& body, const HeaderForm& form = {},
                                uint8_t version1 = 0, uint8_t version2 = 0);
    ContainerBuilder& blockData(int32_t index, const BlockDataBody& body, uint8_t version2 = 0,
                                const HeaderForm& form = {}, uint8_t version1 = 0);
    ContainerBuilder& embeddedImage(int32_t index, const std::vector<uint8_t>& og2File, const HeaderForm& form = {});
    // Bytes appended as they are (for damage that no object form describes).
    ContainerBuilder& append(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& bytes() const { return out_.data(); }
    const std::vector<Placed>& placed() const { return placed_; }

private:
    ByteWriter out_;
    std::vector<Placed> placed_;
};

// An open memory stream at position 0 holding the bytes.
std::unique_ptr<QVDynamicMemStream> memoryStreamOf(const std::vector<uint8_t>& bytes);
// The whole content of a memory stream.
std::vector<uint8_t> contentOf(const QVDynamicMemStream& stream);

} // namespace Quorvel
