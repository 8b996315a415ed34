#pragma once
// Kind 4: the coded blocks of one OG3 image, after a prefix of order kind, layout, data size
// and (layout 2 only) the position of the block index. Only the prefix is ever read here; the
// blocks are reached through the body's position.
#include "format/container/DBObjectType.h"

#include <cstdint>

namespace Quorvel {

class OG3BlockDataObject : public DBLeafObject {
public:
    static constexpr uint8_t LAYOUT_INDEXED = 2;
    static constexpr uint8_t LAYOUT_NEW = 4;

    explicit OG3BlockDataObject(const DBObjectHeader& header) : DBLeafObject(header) {}

    OG3BlockDataObject* clone() const override;
    // The other is kind 4 with the same order kind, layout and data size.
    bool matches(const DBObject& other) const override;

    // 10 bytes; 14 or 18 for layout 2 with body version 0 or 1.
    uint32_t prefixSize() const;

    uint64_t dataSize = 0;
    uint8_t orderKind = 0;
    uint8_t layout = LAYOUT_NEW;
    int64_t indexPosition = 0;
    bool positionKnown = false;
    // Stream position of the object's first header byte.
    int64_t objectPosition = 0;
    // Stream position of the first body byte, as found when the body was read: the header
    // actually read decides it, whatever widths it used.
    int64_t bodyPosition = 0;
    // The body length the header states (LENGTH_TO_END: the body runs to the end of the stream).
    int64_t bodyLength = -1;

    // Position of the first coded byte after the prefix (valid when positionKnown).
    int64_t dataPosition() const { return bodyPosition + prefixSize(); }
};

class OG3BlockDataObjectReader : public DBObjectReader {
public:
    explicit OG3BlockDataObjectReader(OG3BlockDataObject& object) : object_(object) {}
    int read(QVStream* stream, int64_t bodyLength) override;

private:
    OG3BlockDataObject& object_;
};

// Block data travels only as copies of its stored bytes: writing one is unsupported (2014).
class OG3BlockDataObjectWriter : public DBObjectWriter {
public:
    explicit OG3BlockDataObjectWriter(OG3BlockDataObject&) {}
    int write(QVStream* stream) override;
};

class OG3BlockDataObjectType : public DBObjectTypeOf<OG3BlockDataObject, OG3BlockDataObjectReader,
                                                     OG3BlockDataObjectWriter, OBJECT_KIND_OG3_BLOCK_DATA> {};

} // namespace Quorvel
