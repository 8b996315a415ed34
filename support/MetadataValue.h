#pragma once
// One typed metadata value: a number at its natural width, a text, or nothing.
#include "support/BinaryForm.h"

#include <cstdint>
#include <string>

namespace Quorvel {

enum : int32_t {
    METADATA_UINT8 = 1,
    METADATA_UINT16 = 2,
    METADATA_UINT32 = 3,
    METADATA_STRING = 5,
    METADATA_FLOAT32 = 6,
    METADATA_FLOAT64 = 7,
    METADATA_SINT8 = 8,
    METADATA_SINT16 = 9,
    METADATA_SINT32 = 10,
    METADATA_NONE = 11,
};

class MetadataValue : public BinaryWritable, public BinaryReadable {
public:
    MetadataValue();
    MetadataValue(const MetadataValue& other) = default;
    MetadataValue(MetadataValue&& other) = default;
    explicit MetadataValue(uint8_t value);
    explicit MetadataValue(uint16_t value);
    explicit MetadataValue(uint32_t value);
    explicit MetadataValue(const char* text);
    explicit MetadataValue(float value);
    explicit MetadataValue(double value);
    explicit MetadataValue(int8_t value);
    explicit MetadataValue(int16_t value);
    explicit MetadataValue(int32_t value);
    virtual ~MetadataValue() = default;

    MetadataValue& operator=(const MetadataValue& other) = default;
    MetadataValue& operator=(MetadataValue&& other) = default;
    void clear();

    int32_t type() const { return type_; }

    // Each throws QV_STS_METADATA_TYPE for a value of another type; the unsigned readers also
    // answer for narrower unsigned types.
    uint8_t asUInt8() const;
    uint16_t asUInt16() const;
    uint32_t asUInt32() const;
    const char* asString() const;
    double convertToDouble() const;
    double asDouble() const;

    // The 8-byte payload, for callers that copy the raw value.
    void* payload() { return payload_; }
    const void* payload() const { return payload_; }

    void write(std::ostream& stream, int byteOrder) const override;
    void read(std::istream& stream, int byteOrder) override;

private:
    template <typename T> void set(int32_t type, T value);
    template <typename T> T get() const;
    template <typename T> void readNumber(std::istream& stream, int32_t type, int byteOrder);

    int32_t type_;
    alignas(8) unsigned char payload_[8];
    std::string text_;
};

} // namespace Quorvel
