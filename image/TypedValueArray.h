#pragma once
#include <cstdint>
#include <memory>

namespace Quorvel {

class QVStream;

enum : int32_t {
    TYPED_VALUE_BYTES = 5,
    TYPED_VALUE_UINT16 = 7,
};

// A small typed array: the transparent and no-data pixels of stages. Types other than
// bytes and 16-bit values carry no data.
class TypedValueArray {
public:
    TypedValueArray() = default;
    TypedValueArray(const TypedValueArray& other);
    TypedValueArray& operator=(const TypedValueArray& other);

    uint16_t count() const { return count_; }
    int32_t type() const { return type_; }
    bool hasData() const { return data_ != nullptr; }

    // Count 0, type 0, no data (the data is released).
    void clear();
    // Frees the data and clears; returns 0.
    int32_t reset();
    // Stores count values of the type copied from data (bytes, or 16-bit values).
    void assign(const void* data, uint16_t count, int32_t type);

    uint8_t byteAt(uint16_t index) const;
    uint16_t uint16At(uint16_t index) const;

    // Reads the big-endian stored form: count (16 bits), type (1 byte), then the values.
    // 0, or 2001 on a short read.
    int32_t read(QVStream& stream);

private:
    uint16_t count_ = 0;
    int32_t type_ = 0;
    std::unique_ptr<uint16_t[]> data_;
};

} // namespace Quorvel
