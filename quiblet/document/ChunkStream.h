#pragma once
// Framing of a Quiblet document: "eond", a 32-bit count of the bytes that follow, then chunks
// back to back. A chunk header is the version byte 1, a flags byte (0x40 content length
// present, 0x20 id present), the type byte, the content length and the id when non-zero.
#include "support/QVStream.h"

#include <cstdint>

namespace Quorvel {

class Chunk;

constexpr uint8_t kDocumentMagic[4] = {'e', 'o', 'n', 'd'};
constexpr uint8_t kChunkVersion = 1;
constexpr uint8_t kChunkHasLength = 0x40;
constexpr uint8_t kChunkHasId = 0x20;

class ChunkWriter {
public:
    explicit ChunkWriter(QVStream* stream = nullptr) : stream_(stream) {}
    void setStream(QVStream* stream) { stream_ = stream; }

    // "eond" and a placeholder total length: 0, 2002 short write, 2004 position unknown.
    int begin();
    // One chunk, its content length patched after the content; 2002, 2004 or the chunk's status.
    int writeChunk(Chunk& chunk);
    // Patches the total length and returns to the end.
    int finish();

private:
    QVStream* stream_;
    int64_t lengthPosition_ = -1;
};

class ChunkReader {
public:
    explicit ChunkReader(QVStream* stream) : stream_(stream) {}

    // 2001 short read, 2005 not "eond"; then the first chunk header.
    int open();
    // While remaining() is not 0 the current header is valid; read or skip the content, then next.
    int readContent(Chunk& chunk);
    int skipContent();
    // Reads the next header: 2001 short read or a field or content that passes the document's
    // end, 2006 version above 1, 2005 reserved flag bits.
    int next();

    int type() const { return type_; }
    uint32_t id() const { return id_; }
    int64_t contentLength() const { return contentLength_; }
    int64_t remaining() const { return remaining_; }

private:
    int readHeader();
    bool take(void* bytes, uint32_t count);

    QVStream* stream_;
    int type_ = 0;
    int64_t contentLength_ = -1;
    uint32_t id_ = 0;
    int64_t remaining_ = -1;
    bool contentPending_ = false;
};

// True when the next four bytes are "eond"; the position is then where it was.
bool probeDocumentMagic(QVStream& stream);

} // namespace Quorvel
