#pragma once
// A loaded container object: a tree node with its own copy of the object's header.
#include "format/container/DBNode.h"
#include "format/container/DBObjectHeader.h"

namespace Quorvel {

// Object kinds: the low four bits of a header's flag byte. Kinds without a class are listed
// and copied, never loaded.
enum OBJECT_KIND : int32_t {
    OBJECT_KIND_RAW = 0,
    OBJECT_KIND_OG3_IMAGE_INFO = 1,
    OBJECT_KIND_DATA = 2,
    OBJECT_KIND_OG3_BLOCK_DATA = 4,
    OBJECT_KIND_EMBEDDED_IMAGE = 7,
};

class DBObject : public DBNode {
public:
    explicit DBObject(const DBObjectHeader& header) : header_(header) {}
    ~DBObject() override = default;

    // The two headers match.
    virtual bool equals(const DBObject& other) const;
    virtual DBObject* clone() const = 0;
    virtual bool hasChildren() const = 0;

    const DBObjectHeader& header() const { return header_; }
    DBObjectHeader& header() { return header_; }
    int32_t kind() const { return header_.kind; }
    uint8_t version1() const { return header_.version1; }
    uint8_t version2() const { return header_.version2; }

private:
    DBObjectHeader header_;
};

// Every concrete object is a leaf: no object of the container has child objects.
class DBLeafObject : public DBObject {
public:
    using DBObject::DBObject;
    bool hasChildren() const override { return false; }
    virtual bool matches(const DBObject& other) const = 0;
};

} // namespace Quorvel
