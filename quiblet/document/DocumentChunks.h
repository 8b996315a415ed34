#pragma once
// The chunks of a Quiblet document ("eond"): each reads its content from a stream window of its
// content length and writes its content; the chunk writer and reader frame them. Chunks own what
// they create while reading and never what they were given for writing.
#include "format/container/DBObjectHeader.h"
#include "format/container/DBVersion.h"
#include "quiblet/document/RunList.h"
#include "quiblet/document/StreamCompression.h"
#include "support/QVDynamicMemStream.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class DBObjectWriter;

enum ChunkType : int {
    CHUNK_INT = 1,
    CHUNK_SKIP = 2,
    CHUNK_VERSION = 3,
    CHUNK_VALUE = 4,
    CHUNK_VALUE_BLOB = 5,
    CHUNK_PRECINCT = 6,
    CHUNK_COMPRESSED_BLOB = 7,
    CHUNK_RUN_LIST = 8,
    CHUNK_RAW_BLOB = 9,
    CHUNK_IMAGE_SCHEMA = 11,    // an embedded image's schema message list
    CHUNK_IMAGE_REQUEST = 12,   // an item request for an embedded image
    CHUNK_IMAGE_ANSWER = 13,    // its answer
};

// Bit 0 of a blob's first byte: the rest is one zlib stream.
constexpr uint8_t kBlobCompressed = 0x01;

class Chunk {
public:
    virtual ~Chunk() = default;
    // Reads the content from a stream holding exactly contentLength bytes.
    virtual int read(QVStream& stream, uint32_t contentLength) = 0;
    virtual int write(QVStream& stream) = 0;

    int type() const { return type_; }
    uint32_t id() const { return id_; }
    void setId(uint32_t id) { id_ = id; }

protected:
    Chunk(int type, uint32_t id) : type_(type), id_(id) {}
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

private:
    int type_;
    uint32_t id_;
};

class IntChunk : public Chunk {
public:
    explicit IntChunk(int32_t value = 0) : Chunk(CHUNK_INT, 0), value_(value) {}
    // 2005 unless the content is 4 bytes.
    int read(QVStream& stream, uint32_t contentLength) override;
    int write(QVStream& stream) override;
    int32_t value() const { return value_; }

private:
    int32_t value_;
};

class SkipChunk : public Chunk {
public:
    SkipChunk() : Chunk(CHUNK_SKIP, 0) {}
    int read(QVStream& stream, uint32_t contentLength) override;
    int write(QVStream&) override { return 0; }
};

class VersionChunk : public Chunk {
public:
    explicit VersionChunk(const DBVersion* version = nullptr)
        : Chunk(CHUNK_VERSION, 0), version_(version ? *version : DBVersion())
    {
    }
    int read(QVStream& stream, uint32_t contentLength) override;
    int write(QVStream& stream) override;
    const DBVersion& version() const { return version_; }

private:
    DBVersion version_;
};

class ValueChunk : public Chunk {
public:
    ValueChunk() : Chunk(CHUNK_VALUE, 0) {}
    // 2001 unless the header fills the content exactly.
    int read(QVStream& stream, uint32_t contentLength) override;
    int write(QVStream& stream) override;
    const DBObjectHeader& header() const { return header_; }
    DBObjectHeader& header() { return header_; }

private:
    DBObjectHeader header_;
};

class ValueBlobChunk : public Chunk {
public:
    ValueBlobChunk() : Chunk(CHUNK_VALUE_BLOB, 0) {}
    ValueBlobChunk(uint32_t id, const DBObjectHeader& header, DBObjectWriter* bodyWriter)
        : Chunk(CHUNK_VALUE_BLOB, id), header_(header), bodyWriter_(bodyWriter)
    {
    }
    // The body is what follows the header (2001 when the header does not fit the content).
    int read(QVStream& stream, uint32_t contentLength) override;
    int write(QVStream& stream) override;
    const DBObjectHeader& header() const { return header_; }
    // After reading: the body, rewound.
    QVDynamicMemStream* body() const { return body_.get(); }

private:
    DBObjectHeader header_;
    DBObjectWriter* bodyWriter_ = nullptr;
    std::unique_ptr<QVDynamicMemStream> body_;
};

// Types 6 and 8: a precinct stream holding a run list.
class RunListChunkBase : public Chunk {
public:
    int read(QVStream& stream, uint32_t contentLength) override;
    int write(QVStream& stream) override;
    // After reading.
    RunListReader* runs() const { return reader_.get(); }

protected:
    RunListChunkBase(int type, uint32_t id, RunListWriter* writer) : Chunk(type, id), writer_(writer) {}

private:
    RunListWriter* writer_;
    std::unique_ptr<RunListReader> reader_;
};

// A header request: lengths and slope keys of the wanted segments.
class PrecinctChunk : public RunListChunkBase {
public:
    explicit PrecinctChunk(uint32_t id = 0, RunListWriter* writer = nullptr)
        : RunListChunkBase(CHUNK_PRECINCT, id, writer)
    {
    }
};

// A data request: the bytes of the wanted segments.
class RunListChunk : public RunListChunkBase {
public:
    explicit RunListChunk(uint32_t id = 0, RunListWriter* writer = nullptr)
        : RunListChunkBase(CHUNK_RUN_LIST, id, writer)
    {
    }
};

// A flag byte (bit 0: compressed), then the data. Types 7, 11, 12 and 13.
class BlobChunk : public Chunk {
public:
    // For reading.
    explicit BlobChunk(int type) : Chunk(type, 0) {}
    // For writing: the data stream's bytes from its position (the caller rewinds it).
    BlobChunk(int type, uint32_t id, QVStream* data) : Chunk(type, id), source_(data) {}

    // 2001 for a content without its flag byte, 2012 when the inflated data would pass the
    // inflate limit, 1 for a damaged zlib stream.
    int read(QVStream& stream, uint32_t contentLength) override;
    int write(QVStream& stream) override;

    void setCompressed(bool compressed) { compressed_ = compressed; }
    bool compressed() const { return compressed_; }
    void setInflateLimit(uint64_t limit) { inflateLimit_ = limit; }
    // After reading: the data, rewound.
    QVDynamicMemStream* data() const { return data_.get(); }

private:
    QVStream* source_ = nullptr;
    std::unique_ptr<QVDynamicMemStream> data_;
    bool compressed_ = false;
    uint64_t inflateLimit_ = kDefaultInflateLimit;
};

class CompressedBlobChunk : public BlobChunk {
public:
    CompressedBlobChunk() : BlobChunk(CHUNK_COMPRESSED_BLOB) {}
    CompressedBlobChunk(uint32_t id, QVStream* data, bool compress) : BlobChunk(CHUNK_COMPRESSED_BLOB, id, data)
    {
        setCompressed(compress);
    }
};

template <int Type> class TypedBlobChunk : public BlobChunk {
public:
    TypedBlobChunk() : BlobChunk(Type) {}
    TypedBlobChunk(uint32_t id, QVStream* data) : BlobChunk(Type, id, data) {}
};
using ImageSchemaChunk = TypedBlobChunk<CHUNK_IMAGE_SCHEMA>;
using ImageRequestChunk = TypedBlobChunk<CHUNK_IMAGE_REQUEST>;
using ImageAnswerChunk = TypedBlobChunk<CHUNK_IMAGE_ANSWER>;

// The data bytes alone.
class RawBlobChunk : public Chunk {
public:
    RawBlobChunk() : Chunk(CHUNK_RAW_BLOB, 0) {}
    RawBlobChunk(uint32_t id, QVStream* data) : Chunk(CHUNK_RAW_BLOB, id), source_(data) {}
    int read(QVStream& stream, uint32_t contentLength) override;
    // The rest of the data stream from its position.
    int write(QVStream& stream) override;
    QVDynamicMemStream* data() const { return data_.get(); }

private:
    QVStream* source_ = nullptr;
    std::unique_ptr<QVDynamicMemStream> data_;
};

} // namespace Quorvel
