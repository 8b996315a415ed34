/*
 * Holds a small array of bytes or 16-bit values, filled by copying (assign, copy construction,
 * assignment) or by reading a big-endian record from a QVStream. For the two types that carry
 * data, storage is a zeroed uint16_t block sized through valueBytes, so the byte and 16-bit
 * accessors share it, and both return 0 outside the stored range.
 */
#include "image/TypedValueArray.h"

#include <cstring>

#include "support/QVStream.h"

namespace Quorvel {

namespace {

constexpr int32_t STS_READ = 2001;

// Payload size in bytes; 0 for any type that carries no data.
size_t valueBytes(int32_t type, uint16_t count)
{
    switch (type) {
    case TYPED_VALUE_BYTES:
        return count;
    case TYPED_VALUE_UINT16:
        return size_t(count) * 2;
    default:
        return 0;
    }
}

} // namespace

TypedValueArray::TypedValueArray(const TypedValueArray& other)
{
    assign(other.data_.get(), other.count_, other.type_);
}

TypedValueArray& TypedValueArray::operator=(const TypedValueArray& other)
{
    if (this != &other)
        assign(other.data_.get(), other.count_, other.type_);
    return *this;
}

void TypedValueArray::clear()
{
    count_ = 0;
    type_ = 0;
    data_.reset();
}

int32_t TypedValueArray::reset()
{
    clear();
    return 0;
}

void TypedValueArray::assign(const void* data, uint16_t count, int32_t type)
{
    reset();
    count_ = count;
    type_ = type;
    const size_t bytes = valueBytes(type, count);
    if (type != TYPED_VALUE_BYTES && type != TYPED_VALUE_UINT16)
        return;
    // Rounded up to whole 16-bit elements plus one spare, zero-filled: 3 bytes take (3 + 1) / 2 +
    // 1 = 3 elements. Count 0 still allocates one element, so hasData is true.
    data_.reset(new uint16_t[(bytes + 1) / 2 + 1]());
    if (data && bytes)
        std::memcpy(data_.get(), data, bytes);
}

uint8_t TypedValueArray::byteAt(uint16_t index) const
{
    if (!data_ || index >= valueBytes(type_, count_))
        return 0;
    return reinterpret_cast<const uint8_t*>(data_.get())[index];
}

uint16_t TypedValueArray::uint16At(uint16_t index) const
{
    if (!data_ || type_ != TYPED_VALUE_UINT16 || index >= count_)
        return 0;
    return data_[index];
}

int32_t TypedValueArray::read(QVStream& stream)
{
    reset();
    uint8_t head[3];
    if (stream.read(head, 2) != 2)
        return STS_READ;
    const uint16_t count = uint16_t((head[0] << 8) | head[1]);
    if (stream.read(head + 2, 1) != 1)
        return STS_READ;
    const int32_t type = head[2];
    assign(nullptr, count, type);
    // Count and type are already set here, so on a short read the values read so far stay and the
    // rest stay zero.
    if (type == TYPED_VALUE_BYTES) {
        if (count && stream.read(data_.get(), count) != count)
            return STS_READ;
    } else if (type == TYPED_VALUE_UINT16) {
        for (uint16_t i = 0; i < count; ++i) {
            uint8_t be[2];
            if (stream.read(be, 2) != 2)
                return STS_READ;
            data_[i] = uint16_t((be[0] << 8) | be[1]);
        }
    }
    return 0;
}

} // namespace Quorvel
