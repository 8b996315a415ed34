/*
 * Writes and reads the framing of a Quiblet document around chunks that serialize themselves. The
 * writer first writes each length as zero and patches it by seeking back once the bytes after it
 * are written, so its stream must be seekable. The reader keeps a count of the document's unread
 * bytes. open reads the first header, and each header's content must then be read or skipped
 * before next moves on. A count of zero is the end.
 */
#include "quiblet/document/ChunkStream.h"

#include "format/container/ContainerStatus.h"
#include "quiblet/document/DocumentChunks.h"
#include "support/QVBigEndian.h"
#include "support/QVSubStream.h"

#include <cstring>

namespace Quorvel {

namespace {

// Every flag bit but 0x40 and 0x20; a header setting any of them is malformed.
constexpr uint8_t kReservedFlags = 0x80 | 0x10 | 0x08 | 0x04 | 0x02 | 0x01;
constexpr uint8_t kLengthPlaceholder[4] = {0xFF, 0xFF, 0xFF, 0xFF};

// Writes a 32-bit length at position and returns to back.
int patchLength(QVStream& stream, int64_t position, int64_t back, uint64_t value)
{
    if (stream.seek(position, QV_SEEK_BEG) != 0)
        return DB_STS_POSITION;
    if (!writeBE(&stream, uint32_t(value), 4))
        return DB_STS_WRITE;
    return stream.seek(back, QV_SEEK_BEG) == 0 ? 0 : DB_STS_POSITION;
}

} // namespace

int ChunkWriter::begin()
{
    if (stream_->write(kDocumentMagic, 4) != 4)
        return DB_STS_WRITE;
    lengthPosition_ = stream_->tell();
    if (lengthPosition_ < 0)
        return DB_STS_POSITION;
    return stream_->write(kLengthPlaceholder, 4) == 4 ? 0 : DB_STS_WRITE;
}

int ChunkWriter::writeChunk(Chunk& chunk)
{
    // The length flag is always set on write; the id flag and the id field appear only for a
    // non-zero id.
    const uint8_t head[3] = {kChunkVersion, uint8_t(chunk.id() ? kChunkHasLength | kChunkHasId : kChunkHasLength),
                             uint8_t(chunk.type())};
    if (stream_->write(head, 3) != 3)
        return DB_STS_WRITE;
    const int64_t lengthPosition = stream_->tell();
    if (lengthPosition < 0)
        return DB_STS_POSITION;
    if (!writeBE(stream_, 0, 4))
        return DB_STS_WRITE;
    if (chunk.id() && !writeBE(stream_, chunk.id(), 4))
        return DB_STS_WRITE;
    const int64_t start = stream_->tell();
    if (start < 0)
        return DB_STS_POSITION;
    if (const int status = chunk.write(*stream_))
        return status;
    const int64_t end = stream_->tell();
    if (end < 0)
        return DB_STS_POSITION;
    // The length covers the content alone. With id 7 and a 4-byte content the bytes are 3 of
    // header, 4 of length, 4 of id and 4 of content, and the length field reads 4.
    return patchLength(*stream_, lengthPosition, end, uint64_t(end - start));
}

int ChunkWriter::finish()
{
    const int64_t end = stream_->tell();
    if (end < 0 || lengthPosition_ < 0)
        return DB_STS_POSITION;
    // The total counts the bytes after its own field: a single 11-byte chunk ends the stream at
    // 19, giving 19 - 4 - 4 = 11.
    return patchLength(*stream_, lengthPosition_, end, uint64_t(end - lengthPosition_ - 4));
}

bool ChunkReader::take(void* bytes, uint32_t count)
{
    // Header bytes count against the remaining total, so no header field can run past the
    // document's end.
    if (remaining_ < int64_t(count) || stream_->read(bytes, count) != count)
        return false;
    remaining_ -= count;
    return true;
}

int ChunkReader::open()
{
    uint8_t magic[4];
    if (stream_->read(magic, 4) != 4)
        return DB_STS_READ;
    if (std::memcmp(magic, kDocumentMagic, 4) != 0)
        return DB_STS_MALFORMED;
    uint64_t total = 0;
    if (!readBE(stream_, total, 4))
        return DB_STS_READ;
    remaining_ = int64_t(total);
    return readHeader();
}

int ChunkReader::readHeader()
{
    contentPending_ = false;
    // No bytes left is the normal end, with nothing pending.
    if (remaining_ == 0)
        return 0;
    uint8_t version = 0, flags = 0, type = 0;
    if (!take(&version, 1))
        return DB_STS_READ;
    if (version > kChunkVersion)
        return DB_STS_VERSION;
    if (!take(&flags, 1))
        return DB_STS_READ;
    if (flags & kReservedFlags)
        return DB_STS_MALFORMED;
    if (!take(&type, 1))
        return DB_STS_READ;
    type_ = type;
    contentLength_ = 0;
    uint8_t field[4];
    if (flags & kChunkHasLength) {
        if (!take(field, 4))
            return DB_STS_READ;
        contentLength_ = int64_t(loadBE(field, 4));
    }
    id_ = 0;
    if (flags & kChunkHasId) {
        if (!take(field, 4))
            return DB_STS_READ;
        id_ = uint32_t(loadBE(field, 4));
    }
    // A content that would run past the document's end is refused before anyone reads it.
    if (contentLength_ > remaining_)
        return DB_STS_READ;
    contentPending_ = true;
    return 0;
}

int ChunkReader::readContent(Chunk& chunk)
{
    if (!contentPending_)
        return DB_STS_READ;
    contentPending_ = false;
    chunk.setId(id_);
    // The whole content is counted as spent, however much of it the chunk reads.
    remaining_ -= contentLength_;
    const int64_t start = stream_->tell();
    if (start < 0)
        return DB_STS_POSITION;
    // The chunk sees its content alone, so no content can read into the next chunk.
    QVSubStream window;
    if (window.initialize(stream_, start, start + contentLength_, false) != 0 || window.open() != 0)
        return DB_STS_POSITION;
    const int status = chunk.read(window, uint32_t(contentLength_));
    // The stream is put at the content's end whatever the chunk read, so the next header is found
    // even after a partial read. The chunk's own failure status outranks a failed seek.
    if (stream_->seek(start + contentLength_, QV_SEEK_BEG) != 0)
        return status ? status : DB_STS_POSITION;
    return status;
}

int ChunkReader::skipContent()
{
    if (!contentPending_)
        return DB_STS_READ;
    contentPending_ = false;
    remaining_ -= contentLength_;
    return stream_->seek(contentLength_, QV_SEEK_CUR) == 0 ? 0 : DB_STS_POSITION;
}

int ChunkReader::next()
{
    // A header whose content was neither read nor skipped is skipped here.
    if (contentPending_) {
        if (const int status = skipContent())
            return status;
    }
    return readHeader();
}

bool probeDocumentMagic(QVStream& stream)
{
    uint8_t magic[4];
    if (stream.read(magic, 4) != 4)
        return false;
    stream.seek(-4, QV_SEEK_CUR);
    return std::memcmp(magic, kDocumentMagic, 4) == 0;
}

} // namespace Quorvel
