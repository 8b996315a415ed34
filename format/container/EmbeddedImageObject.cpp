/*
 * Implements the kind-7 object. Reading records the body's byte range and its source stream
 * without consuming any bytes. Writing copies that range from the source into the target, then
 * returns the source to where it stood.
 */
#include "format/container/EmbeddedImageObject.h"

#include "format/container/ContainerStatus.h"
#include "support/QVStreamUtils.h"

#include <new>

namespace Quorvel {

EmbeddedImageObject* EmbeddedImageObject::clone() const
{
    EmbeddedImageObject* copy = new (std::nothrow) EmbeddedImageObject(header());
    if (copy != nullptr) {
        copy->start = start;
        copy->end = end;
        copy->source = source;
    }
    return copy;
}

bool EmbeddedImageObject::matches(const DBObject& other) const
{
    const EmbeddedImageObject* embedded = dynamic_cast<const EmbeddedImageObject*>(&other);
    // Only the range is compared, not the source stream.
    return embedded != nullptr && other.kind() == OBJECT_KIND_EMBEDDED_IMAGE && embedded->start == start &&
           embedded->end == end;
}

int EmbeddedImageObjectReader::read(QVStream* stream, int64_t bodyLength)
{
    const int64_t start = stream->tell();
    if (start < 0)
        return DB_STS_READ;
    // An all-ones length runs to the end of the stream; start + length would end before start.
    int64_t available;
    const int status = wholeBodySize(stream, bodyLength, available);
    if (status != 0)
        return status;
    object_.start = start;
    // Example: start 1000 with a stated length of 500 gives end 1500. A length of -1 with 2000
    // bytes left gives end 3000.
    object_.end = start + available;
    object_.source = stream;
    return 0;
}

int EmbeddedImageObjectWriter::write(QVStream* stream)
{
    QVStream* source = object_.source;
    if (source == nullptr || object_.end <= object_.start)
        return 0;
    const int64_t position = source->tell();
    if (position < 0)
        return DB_STS_POSITION;
    int status = source->seek(object_.start, QV_SEEK_BEG);
    if (status != 0)
        return status;
    // The seek back runs even when the copy fails, and the copy's status is returned in preference
    // to the seek's.
    status = copyStreamBytes(stream, source, object_.end - object_.start);
    const int back = source->seek(position, QV_SEEK_BEG);
    return status != 0 ? status : back;
}

} // namespace Quorvel
