#pragma once
// Kind 2: a length-prefixed body (4-byte big-endian count, then the bytes). The identifiers
// give the role: (1, 0, 0) the metadata block, (3, 0, i) the georeference record of image i.
#include "format/container/DBObjectType.h"

#include <cstdint>
#include <vector>

namespace Quorvel {

class DataObject : public DBLeafObject {
public:
    static constexpr uint32_t COUNT_SIZE = 4;

    explicit DataObject(const DBObjectHeader& header) : DBLeafObject(header) {}

    DataObject* clone() const override;
    // The other is kind 2 with the same bytes.
    bool matches(const DBObject& other) const override;

    const std::vector<uint8_t>& data() const { return data_; }
    uint32_t length() const { return static_cast<uint32_t>(data_.size()); }
    void setData(std::vector<uint8_t> data) { data_ = std::move(data); }

    // Where the body was read from (valid when bodyKnown).
    int64_t bodyPosition() const { return bodyPosition_; }
    int64_t bodyLength() const { return bodyLength_; }
    bool bodyKnown() const { return bodyKnown_; }
    void setBody(int64_t position, int64_t length);

private:
    std::vector<uint8_t> data_;
    int64_t bodyPosition_ = -1;
    int64_t bodyLength_ = -1;
    bool bodyKnown_ = false;
};

class DataObjectReader : public DBObjectReader {
public:
    explicit DataObjectReader(DataObject& object) : object_(object) {}
    // A count larger than the body (or than the rest of the stream) is refused with 2001.
    int read(QVStream* stream, int64_t bodyLength) override;

private:
    DataObject& object_;
};

class DataObjectWriter : public DBObjectWriter {
public:
    explicit DataObjectWriter(DataObject& object) : object_(object) {}
    int write(QVStream* stream) override;

private:
    DataObject& object_;
};

class DataObjectType : public DBObjectTypeOf<DataObject, DataObjectReader, DataObjectWriter, OBJECT_KIND_DATA> {};

} // namespace Quorvel
