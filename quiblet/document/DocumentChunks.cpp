/*
 * Implements each document chunk's content. Reads take bytes from a stream window bounded by the
 * chunk reader and copy anything kept into memory streams the chunk owns, rewound to their start.
 * Writes emit the content only, since the framing belongs to the chunk writer. Blob chunks add a
 * flag byte that selects zlib compression, and their reads enforce an inflate limit.
 */
#include "quiblet/document/DocumentChunks.h"

#include "format/container/ContainerStatus.h"
#include "format/container/DBObjectType.h"
#include "support/QVBigEndian.h"
#include "support/QVStreamUtils.h"

namespace Quorvel {

namespace {

// A new memory stream of capacity 4096, opened, or the status that prevented it.
int makeMemoryStream(std::unique_ptr<QVDynamicMemStream>& stream)
{
    stream = std::make_unique<QVDynamicMemStream>();
    if (const int status = stream->initialize(4096))
        return status;
    return stream->open();
}

} // namespace

int IntChunk::read(QVStream& stream, uint32_t contentLength)
{
    if (contentLength != 4)
        return DB_STS_MALFORMED;
    uint64_t value = 0;
    if (!readBE(&stream, value, 4))
        return DB_STS_READ;
    // Going through uint32_t keeps the bit pattern: content bytes FF FF FF FE read as -2.
    value_ = static_cast<int32_t>(static_cast<uint32_t>(value));
    return 0;
}

int IntChunk::write(QVStream& stream)
{
    return writeBE(&stream, static_cast<uint32_t>(value_), 4) ? 0 : DB_STS_WRITE;
}

int SkipChunk::read(QVStream& stream, uint32_t contentLength)
{
    return stream.seek(contentLength, QV_SEEK_CUR) == 0 ? 0 : DB_STS_POSITION;
}

int VersionChunk::read(QVStream& stream, uint32_t)
{
    return version_.readHeader(&stream);
}

int VersionChunk::write(QVStream& stream)
{
    return version_.writeHeader(&stream);
}

int ValueChunk::read(QVStream& stream, uint32_t contentLength)
{
    int64_t bodyLength = 0;
    if (const int status = header_.read(&stream, bodyLength))
        return status;
    // The header must take up exactly the content; any bytes left over or missing give a read
    // error.
    return header_.headerSize == int64_t(contentLength) ? 0 : DB_STS_READ;
}

int ValueChunk::write(QVStream& stream)
{
    int64_t placeholder = 0;
    return header_.write(&stream, placeholder);
}

int ValueBlobChunk::read(QVStream& stream, uint32_t contentLength)
{
    int64_t bodyLength = 0;
    if (const int status = header_.read(&stream, bodyLength))
        return status;
    if (header_.headerSize > int64_t(contentLength))
        return DB_STS_READ;
    if (const int status = makeMemoryStream(body_))
        return status;
    // The body is whatever the header leaves: a 100-byte content with a 24-byte header yields a
    // 76-byte body. An empty body still gets an empty, rewound stream.
    const int64_t size = int64_t(contentLength) - header_.headerSize;
    if (size > 0) {
        if (const int status = copyStreamBytes(body_.get(), &stream, size))
            return status;
    }
    return body_->seek(0, QV_SEEK_BEG);
}

int ValueBlobChunk::write(QVStream& stream)
{
    int64_t placeholder = 0;
    if (const int status = header_.write(&stream, placeholder))
        return status;
    // Without a body writer the chunk holds the header alone.
    return bodyWriter_ ? bodyWriter_->write(&stream) : 0;
}

int RunListChunkBase::read(QVStream& stream, uint32_t)
{
    reader_ = std::make_unique<RunListReader>();
    return reader_->read(stream);
}

int RunListChunkBase::write(QVStream& stream)
{
    // A chunk built for reading has no writer and cannot be written.
    return writer_ ? writer_->write(stream) : DB_STS_NOT_FOUND;
}

int BlobChunk::read(QVStream& stream, uint32_t contentLength)
{
    if (const int status = makeMemoryStream(data_))
        return status;
    uint8_t flag = 0;
    if (contentLength < 1 || stream.read(&flag, 1) != 1)
        return DB_STS_READ;
    compressed_ = (flag & kBlobCompressed) != 0;
    // The flag byte has already been taken, so count is what remains; a 1-byte content gives no
    // data.
    const uint32_t count = contentLength - 1;
    int status = 0;
    if (compressed_) {
        uint64_t total = 0;
        status = decompressStream(*data_, total, stream, count, inflateLimit_);
    } else if (count > inflateLimit_) {
        status = kInflateLimitStatus;
    } else {
        status = copyStreamBytes(data_.get(), &stream, count);
    }
    if (status)
        return status;
    return data_->seek(0, QV_SEEK_BEG);
}

int BlobChunk::write(QVStream& stream)
{
    const uint8_t flag = compressed_ ? kBlobCompressed : 0;
    if (stream.write(&flag, 1) != 1)
        return DB_STS_WRITE;
    if (source_ == nullptr)
        return 0;
    const int64_t size = streamSize(source_);
    const int64_t position = source_->tell();
    if (size < 0 || position < 0)
        return DB_STS_POSITION;
    // Only bytes from the source's current position are written, so a source left at its end
    // writes the flag byte alone.
    const int64_t count = size - position;
    if (count <= 0)
        return 0;
    if (compressed_) {
        // The compressor takes a 32-bit count, so larger sources are refused before compressing.
        if (count > int64_t(UINT32_MAX))
            return DB_STS_MALFORMED;
        uint64_t total = 0;
        return compressStream(stream, total, *source_, uint32_t(count));
    }
    return copyStreamBytes(&stream, source_, count);
}

int RawBlobChunk::read(QVStream& stream, uint32_t contentLength)
{
    if (const int status = makeMemoryStream(data_))
        return status;
    if (contentLength) {
        if (const int status = copyStreamBytes(data_.get(), &stream, contentLength))
            return status;
    }
    return data_->seek(0, QV_SEEK_BEG);
}

int RawBlobChunk::write(QVStream& stream)
{
    return source_ ? copyStream(&stream, source_) : 0;
}

} // namespace Quorvel
