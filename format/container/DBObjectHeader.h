#pragma once
// One object header of the container. With -1 in kind, identifiers or index it doubles as the
// search key for objects.
#include "support/QVStream.h"

#include <cstdint>

namespace Quorvel {

// Header operations as the database and the document layer use them.
class DBObjectKey {
public:
    virtual ~DBObjectKey() = default;
    virtual DBObjectKey* clone() const = 0;
    virtual bool matches(const DBObjectKey& other) const = 0;
    virtual int read(QVStream* stream, int64_t& bodyLength) = 0;
    virtual int patchLength(QVStream* stream, int64_t placeholderPosition, int64_t bodyLength) = 0;
    virtual int write(QVStream* stream, int64_t& placeholderPosition) const = 0;
};

class DBObjectHeader : public DBObjectKey {
public:
    // Flag byte and width byte of the stored form.
    static constexpr uint8_t FLAG_KIND_MASK = 0x0F;
    static constexpr uint8_t FLAG_VERSION_BYTES = 0x40;
    static constexpr uint8_t FLAG_RESERVED = 0xB0;
    static constexpr uint8_t WIDTH_EXTRA = 0x08;
    static constexpr uint8_t WIDTH_INDEX = 0x04;
    // A body length of all ones: the body runs to the end of the stream.
    static constexpr int64_t LENGTH_TO_END = -1;
    // What write puts in the length field until patchLength replaces it.
    static constexpr uint64_t LENGTH_PLACEHOLDER = 0x00000000FFFFFFFFull;
    // Longest stored header: flag, width, two 4-byte ids, extra, index, versions, 8-byte length.
    static constexpr uint32_t MAX_STORED_SIZE = 2 + 4 + 4 + 4 + 4 + 2 + 8;

    DBObjectHeader() = default;
    DBObjectHeader(int32_t kind, int32_t id1, int32_t id2, int32_t index, uint8_t version1, uint8_t version2);
    DBObjectHeader(const DBObjectHeader&) = default;
    DBObjectHeader& operator=(const DBObjectHeader&) = default;

    DBObjectHeader* clone() const override;
    // Kind, id1, id2 and index each equal or -1 on either side; versions and extra are ignored.
    bool matches(const DBObjectKey& other) const override;
    bool matches(const DBObjectHeader& other) const;
    // Reads a stored header at the stream's position. 2001 on a short read or failed tell; 2006
    // when a reserved flag bit is set (the whole header has been read, the stream is at the body).
    int read(QVStream* stream, int64_t& bodyLength) override;
    // Writes the header with the 8-byte placeholder length; 2002 on a short write or failed tell.
    int write(QVStream* stream, int64_t& placeholderPosition) const override;
    // Writes bodyLength over the placeholder and returns to the current position.
    int patchLength(QVStream* stream, int64_t placeholderPosition, int64_t bodyLength) override;

    // The size write produces for this header.
    int64_t writtenSize() const;

    int32_t kind = 0;
    uint8_t version1 = 0;
    uint8_t version2 = 0;
    int32_t id1 = 0;
    int32_t id2 = 0;
    int32_t index = 0;
    int32_t extra = 0;
    bool positionKnown = false;
    // Stream position of the header's first byte and the bytes it occupied there, as read.
    int64_t position = 0;
    int64_t headerSize = 0;
};

DBObjectHeader* newDBObjectHeader(int32_t kind, int32_t id1, int32_t id2, int32_t index, uint8_t version1,
                                  uint8_t version2);

} // namespace Quorvel
