/*
 * A kind-0 object keeps its body as plain bytes. Its reader and writer each hold a reference to
 * one such object, which must outlive them. RawObjectType ties the three classes to kind 0 through
 * the DBObjectTypeOf template.
 */
#pragma once
// Kind 0: a body of raw bytes.
#include "format/container/DBObjectType.h"

#include <cstdint>
#include <vector>

namespace Quorvel {

class RawObject : public DBLeafObject {
public:
    explicit RawObject(const DBObjectHeader& header) : DBLeafObject(header) {}

    RawObject* clone() const override;
    // The other is kind 0 with the same bytes.
    bool matches(const DBObject& other) const override;

    const std::vector<uint8_t>& data() const { return data_; }
    uint32_t length() const { return static_cast<uint32_t>(data_.size()); }
    // Takes the vector by value and moves it in, so a caller passing an rvalue hands over its
    // buffer without a copy.
    void setData(std::vector<uint8_t> data) { data_ = std::move(data); }

private:
    std::vector<uint8_t> data_;
};

class RawObjectReader : public DBObjectReader {
public:
    explicit RawObjectReader(RawObject& object) : object_(object) {}
    int read(QVStream* stream, int64_t bodyLength) override;

private:
    RawObject& object_;
};

class RawObjectWriter : public DBObjectWriter {
public:
    explicit RawObjectWriter(RawObject& object) : object_(object) {}
    int write(QVStream* stream) override;

private:
    RawObject& object_;
};

class RawObjectType : public DBObjectTypeOf<RawObject, RawObjectReader, RawObjectWriter, OBJECT_KIND_RAW> {};

} // namespace Quorvel
