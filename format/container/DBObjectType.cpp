#include "format/container/DBObjectType.h"

#include "format/container/ContainerStatus.h"
#include "support/QVStreamUtils.h"

#include <new>

namespace Quorvel {

int DBObjectTypeRegistry::add(DBObjectType* type)
{
    if (type == nullptr)
        return DB_STS_NOT_FOUND;
    types_.emplace_back(type);
    return 0;
}

DBObjectType* DBObjectTypeRegistry::find(const DBObjectHeader& header) const
{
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
    return (bodyLength >= 0 && size < bodyLength) ? DB_STS_READ : 0;
}

} // namespace Quorvel
