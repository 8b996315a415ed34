/*
 * Keeps the object types a database knows, owned in the order they were added. It turns a header
 * into an object, and an object into its body reader or writer, by asking the first type whose key
 * matches. Two free helpers size a body against what the stream still holds.
 */
#include "format/container/DBObjectType.h"

#include "format/container/ContainerStatus.h"
#include "support/QVStreamUtils.h"

#include <new>
#include <typeinfo>

namespace Quorvel {

namespace {

bool sameKey(const DBObjectHeader& a, const DBObjectHeader& b)
{
    return a.kind == b.kind && a.id1 == b.id1 && a.id2 == b.id2 && a.index == b.index;
}

} // namespace

int DBObjectTypeRegistry::add(DBObjectType* type)
{
    if (type == nullptr)
        return DB_STS_NOT_FOUND;
    // Readers register the kinds they read each time they open: a second type of the same
    // class and key would never be reached, and would lengthen every lookup.
    for (const auto& known : types_)
        if (typeid(*known) == typeid(*type) && sameKey(known->key(), type->key())) {
            // The registry owns every type passed in, so a duplicate is freed here and still
            // returns 0. The caller's pointer must not be used afterwards.
            delete type;
            return 0;
        }
    types_.emplace_back(type);
    return 0;
}

DBObjectType* DBObjectTypeRegistry::find(const DBObjectHeader& header) const
{
    // This is a linear walk, and the type added first wins when several match.
    for (const auto& type : types_)
        if (type->matches(header))
            return type.get();
    return nullptr;
}

DBObject* DBObjectTypeRegistry::createObject(const DBObjectHeader& header) const
{
    DBObjectType* type = find(header);
    return type != nullptr ? type->createObject(header) : nullptr;
}

DBObjectReader* DBObjectTypeRegistry::createReader(DBObject* object) const
{
    DBObjectType* type = object != nullptr ? find(object->header()) : nullptr;
    return type != nullptr ? type->createReader(object) : nullptr;
}

DBObjectWriter* DBObjectTypeRegistry::createWriter(DBObject* object) const
{
    DBObjectType* type = object != nullptr ? find(object->header()) : nullptr;
    return type != nullptr ? type->createWriter(object) : nullptr;
}

int availableBodyBytes(QVStream* stream, int64_t bodyLength, int64_t& available)
{
    const int64_t position = stream->tell();
    const int64_t size = streamSize(stream);
    if (position < 0 || size < 0)
        return DB_STS_READ;
    const int64_t remaining = size > position ? size - position : 0;
    // Example: with stream size 100 and position 40, remaining is 60. A body length of 20 gives
    // 20, and a length of 100 or -1 gives 60.
    available = (bodyLength < 0 || bodyLength > remaining) ? remaining : bodyLength;
    return 0;
}

} // namespace Quorvel

namespace Quorvel {

int wholeBodySize(QVStream* stream, int64_t bodyLength, int64_t& size)
{
    const int status = availableBodyBytes(stream, bodyLength, size);
    if (status != 0)
        return status;
    // Only a stated length can be short. With 60 bytes left, a length of 100 fails, while -1 takes
    // the 60.
    return (bodyLength >= 0 && size < bodyLength) ? DB_STS_READ : 0;
}

} // namespace Quorvel
