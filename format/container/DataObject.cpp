/*
 * Implements the kind-2 object. Its reader records where the body lay, then reads a four-byte
 * big-endian count and that many bytes into the object. Its writer emits the same count-then-bytes
 * form from the object's data.
 */
#include "format/container/DataObject.h"

#include "format/container/ContainerStatus.h"
#include "support/QVBigEndian.h"

#include <new>

namespace Quorvel {

DataObject* DataObject::clone() const
{
    // Only the header and the bytes are copied; the recorded body position and length stay unset
    // in the copy.
    DataObject* copy = new (std::nothrow) DataObject(header());
    if (copy != nullptr)
        copy->data_ = data_;
    return copy;
}

bool DataObject::matches(const DBObject& other) const
{
    const DataObject* data = dynamic_cast<const DataObject*>(&other);
    return data != nullptr && other.kind() == OBJECT_KIND_DATA && data->data_ == data_;
}

void DataObject::setBody(int64_t position, int64_t length)
{
    bodyPosition_ = position;
    bodyLength_ = length;
    bodyKnown_ = true;
}

int DataObjectReader::read(QVStream* stream, int64_t bodyLength)
{
    const int64_t position = stream->tell();
    if (position < 0)
        return DB_STS_READ;
    // The body window is recorded before any check, so it stays set even when the read below
    // fails.
    object_.setBody(position, bodyLength);
    int64_t available;
    int status = availableBodyBytes(stream, bodyLength, available);
    if (status != 0)
        return status;
    uint64_t count;
    if (!readBE(stream, count, DataObject::COUNT_SIZE))
        return DB_STS_READ;
    // The count must fit in the body: it bounds the allocation by the file's size.
    if (static_cast<int64_t>(count) > available - static_cast<int64_t>(DataObject::COUNT_SIZE))
        return DB_STS_READ;
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return DB_STS_NO_MEMORY;
    }
    const uint32_t n = static_cast<uint32_t>(count);
    // A zero count reads nothing and leaves the object with empty data.
    if (n > 0 && stream->read(data.data(), n) != n)
        return DB_STS_READ;
    object_.setData(std::move(data));
    return 0;
}

int DataObjectWriter::write(QVStream* stream)
{
    const std::vector<uint8_t>& data = object_.data();
    const uint32_t n = static_cast<uint32_t>(data.size());
    if (!writeBE(stream, n, DataObject::COUNT_SIZE))
        return DB_STS_WRITE;
    // An empty object writes only the four zero count bytes.
    return (n == 0 || stream->write(data.data(), n) == n) ? 0 : DB_STS_WRITE;
}

} // namespace Quorvel
