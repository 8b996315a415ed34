/*
 * Copies, compares, reads and writes kind-0 objects whose body is one byte vector. The reader
 * checks the stated length against the stream, reads the whole body in one call and only then
 * replaces the object's bytes, so a failed read leaves the old bytes in place; the writer sends
 * the bytes back in one call.
 */
#include "format/container/RawObject.h"

#include "format/container/ContainerStatus.h"

#include <new>

namespace Quorvel {

RawObject* RawObject::clone() const
{
    // On allocation failure this yields nullptr instead of throwing, and the bytes are copied only
    // into a copy that exists.
    RawObject* copy = new (std::nothrow) RawObject(header());
    if (copy != nullptr)
        copy->data_ = data_;
    return copy;
}

bool RawObject::matches(const DBObject& other) const
{
    const RawObject* raw = dynamic_cast<const RawObject*>(&other);
    // Both the dynamic class and the reported kind must agree before the bytes are compared
    // element by element.
    return raw != nullptr && other.kind() == OBJECT_KIND_RAW && raw->data_ == data_;
}

int RawObjectReader::read(QVStream* stream, int64_t bodyLength)
{
    // A stated length beyond the stream is a truncated body: refused before allocating.
    int64_t available;
    const int status = wholeBodySize(stream, bodyLength, available);
    if (status != 0)
        return status;
    if (available > UINT32_MAX)
        return DB_STS_UNSUPPORTED;
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<size_t>(available));
    } catch (const std::bad_alloc&) {
        return DB_STS_NO_MEMORY;
    }
    const uint32_t n = static_cast<uint32_t>(available);
    // An empty body makes no stream call and still ends with empty data set.
    if (n > 0 && stream->read(data.data(), n) != n)
        return DB_STS_READ;
    object_.setData(std::move(data));
    return 0;
}

int RawObjectWriter::write(QVStream* stream)
{
    const std::vector<uint8_t>& data = object_.data();
    const uint32_t n = static_cast<uint32_t>(data.size());
    return (n == 0 || stream->write(data.data(), n) == n) ? 0 : DB_STS_WRITE;
}

} // namespace Quorvel
