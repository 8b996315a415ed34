#pragma once
// Reads one body with a type's reader from a memory stream standing at its first byte.
#include "format/container/DBObjectType.h"
#include "tools/writers/ContainerBuilder.h"

#include <memory>

namespace QuorvelTest {

template <class Type>
struct ReadBody {
    std::unique_ptr<Quorvel::DBObject> object;
    int status = -1;
    int64_t position = -1;  // stream position afterwards
};

// prefix bytes come before the body in the stream (the body starts after them).
template <class Type>
ReadBody<Type> readBody(const Quorvel::DBObjectHeader& header, const std::vector<uint8_t>& body, int64_t length,
                        const std::vector<uint8_t>& prefix = {})
{
    Type type;
    ReadBody<Type> r;
    std::vector<uint8_t> all = prefix;
    all.insert(all.end(), body.begin(), body.end());
    auto stream = Quorvel::memoryStreamOf(all);
    stream->seek(static_cast<int64_t>(prefix.size()), Quorvel::QV_SEEK_BEG);
    r.object.reset(type.createObject(header));
    std::unique_ptr<Quorvel::DBObjectReader> reader(type.createReader(r.object.get()));
    r.status = reader->read(stream.get(), length);
    r.position = stream->tell();
    return r;
}

// The body the type's writer produces for the object.
template <class Type>
std::vector<uint8_t> writeBody(Quorvel::DBObject& object, int* status = nullptr)
{
    Type type;
    auto stream = Quorvel::memoryStreamOf({});
    std::unique_ptr<Quorvel::DBObjectWriter> writer(type.createWriter(&object));
    const int s = writer->write(stream.get());
    if (status != nullptr)
        *status = s;
    return Quorvel::contentOf(*stream);
}

} // namespace QuorvelTest
