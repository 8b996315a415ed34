#pragma once
// The type registry through which a database turns a header into an object, and an object into
// the reader and writer of its body.
#include "format/container/DBObject.h"
#include "format/container/DBObjectHeader.h"
#include "support/QVStream.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace Quorvel {

// Reads one object's body; the stream stands at the first body byte, bodyLength is the
// header's (all ones: to the end of the stream).
class DBObjectReader {
public:
    virtual ~DBObjectReader() = default;
    virtual int read(QVStream* stream, int64_t bodyLength) = 0;
};

// Writes one object's body at the stream's position.
class DBObjectWriter {
public:
    virtual ~DBObjectWriter() = default;
    virtual int write(QVStream* stream) = 0;
};

class DBObjectType {
public:
    explicit DBObjectType(int32_t kind) : key_(kind, -1, -1, -1, 255, 255) {}
    virtual ~DBObjectType() = default;

    virtual bool matches(const DBObjectHeader& header) const { return key_.matches(header); }
    // Each returns null when the allocation fails or the object is not of this type's class.
    virtual DBObject* createObject(const DBObjectHeader& header) = 0;
    virtual DBObjectReader* createReader(DBObject* object) = 0;
    virtual DBObjectWriter* createWriter(DBObject* object) = 0;

    const DBObjectHeader& key() const { return key_; }

private:
    DBObjectHeader key_;
};

// The type of one object class with its body reader and writer.
template <class Object, class Reader, class Writer, int32_t Kind>
class DBObjectTypeOf : public DBObjectType {
public:
    DBObjectTypeOf() : DBObjectType(Kind) {}
    DBObject* createObject(const DBObjectHeader& header) override { return new (std::nothrow) Object(header); }
    DBObjectReader* createReader(DBObject* object) override
    {
        Object* typed = dynamic_cast<Object*>(object);
        return typed != nullptr ? new (std::nothrow) Reader(*typed) : nullptr;
    }
    DBObjectWriter* createWriter(DBObject* object) override
    {
        Object* typed = dynamic_cast<Object*>(object);
        return typed != nullptr ? new (std::nothrow) Writer(*typed) : nullptr;
    }
};

class DBObjectTypeRegistry {
public:
    // Appends; a kind added again stays shadowed by the first.
    int add(DBObjectType* type);
    DBObjectType* find(const DBObjectHeader& header) const;
    DBObject* createObject(const DBObjectHeader& header) const;
    DBObjectReader* createReader(DBObject* object) const;
    DBObjectWriter* createWriter(DBObject* object) const;

private:
    std::vector<std::unique_ptr<DBObjectType>> types_;
};

// Bytes a body reader may consume: the body length, bounded by what the stream still holds
// (all of it for a length of all ones). 2001 when the stream cannot be measured.
int availableBodyBytes(QVStream* stream, int64_t bodyLength, int64_t& available);
// The size of a body that must be whole: 2001 when the stream holds less than its stated length.
int wholeBodySize(QVStream* stream, int64_t bodyLength, int64_t& size);

} // namespace Quorvel
