/*
 * Implements the shared stream helpers. Copying goes through one 64 KiB heap buffer per call, and
 * a source that ends is told apart from one that fails by checking isEOF. The factory functions
 * make, initialise and open a stream in that order, and delete it again if any step fails. Size
 * and duplication are measured and reproduced through tell and seek. Every helper reports failure
 * as a status or a null pointer and does not throw, since each allocation uses nothrow new.
 */
#include "support/QVStreamUtils.h"

#include "support/QVDynamicMemStream.h"
#include "support/QVFileSpec.h"
#include "support/QVFileStream.h"
#include "support/QVHandleStream.h"
#include "support/QVUtilException.h"

#include <memory>
#include <new>

namespace Quorvel {

namespace {

// A failing stream may still report 0 as its last error; a failure must never read as success.
int failureStatus(int status) { return status != 0 ? status : QV_STS_FAILURE; }

// Allocated with nothrow new, so running out of memory becomes QV_STS_STREAM_NO_MEMORY instead of
// an exception.
std::unique_ptr<uint8_t[]> newChunkBuffer() { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[QV_COPY_CHUNK]); }

} // namespace

int copyStream(QVStream* destination, QVStream* source)
{
    if (destination == nullptr || source == nullptr)
        return QV_STS_STREAM_BAD_ARGUMENT;
    std::unique_ptr<uint8_t[]> buffer = newChunkBuffer();
    if (!buffer)
        return QV_STS_STREAM_NO_MEMORY;
    for (;;) {
        const uint32_t n = source->read(buffer.get(), QV_COPY_CHUNK);
        if (n == 0)
            return source->isEOF() ? 0 : failureStatus(source->getLastError());
        if (destination->write(buffer.get(), n) != n)
            return 1;
    }
}

int copyStreamBytes(QVStream* destination, QVStream* source, int64_t count)
{
    if (destination == nullptr || source == nullptr)
        return QV_STS_STREAM_BAD_ARGUMENT;
    if (count == 0)
        return 0;
    std::unique_ptr<uint8_t[]> buffer = newChunkBuffer();
    if (!buffer)
        return QV_STS_STREAM_NO_MEMORY;
    const bool toEnd = count < 0;
    int64_t copied = 0;
    for (;;) {
        const int64_t left = count - copied;
        // Example: a count of 150000 reads 65536, then 65536, and then asks for only the 18928
        // bytes left, so copied reaches count exactly.
        const uint32_t chunk = (toEnd || left >= QV_COPY_CHUNK) ? QV_COPY_CHUNK : static_cast<uint32_t>(left);
        const uint32_t n = source->read(buffer.get(), chunk);
        // A short read without EOF is a failure; a short read with EOF falls through, so the bytes
        // it did deliver are still written.
        if (n != chunk && !source->isEOF())
            return failureStatus(source->getLastError());
        // Nothing more can be read: this is success when copying to the end, and a failure when
        // bytes were still owed.
        if (n == 0)
            return toEnd ? 0 : failureStatus(source->getLastError());
        const uint32_t w = destination->write(buffer.get(), n);
        if (w != n)
            return failureStatus(destination->getLastError());
        copied += w;
        if (copied == count)
            return 0;
        // The source ended before the count was reached.
        if (n < chunk)
            return toEnd ? 0 : failureStatus(source->getLastError());
    }
}

namespace {

template <class Stream>
Stream* openNewStream(const QVFileSpec& fileSpec, const char* mode)
{
    const char* path = fileSpec.nativePath();
    if (path == nullptr || mode == nullptr)
        return nullptr;
    Stream* stream = new (std::nothrow) Stream();
    if (stream == nullptr)
        return nullptr;
    // initialize must come before open; if either fails, the half-built stream is deleted, so the
    // caller never receives it.
    if (stream->initialize(path, mode) != 0 || stream->open() != 0) {
        delete stream;
        return nullptr;
    }
    return stream;
}

} // namespace

QVFileStream* openFileStreamForReading(const char* nativePath)
{
    return openFileStream(QVFileSpec(nativePath), "rb");
}

QVFileStream* openFileStream(const QVFileSpec& fileSpec, const char* mode)
{
    return openNewStream<QVFileStream>(fileSpec, mode);
}

QVHandleStream* openHandleStreamForReading(const char* nativePath)
{
    return openHandleStream(QVFileSpec(nativePath), "rb");
}

QVHandleStream* openHandleStream(const QVFileSpec& fileSpec, const char* mode)
{
    return openNewStream<QVHandleStream>(fileSpec, mode);
}

int closeAndDeleteStream(QVStream*& stream)
{
    if (stream == nullptr)
        return 0;
    const int status = stream->close();
    delete stream;
    stream = nullptr;
    return status;
}

int closeOwnedStream(OwnedStream& stream)
{
    // The pointer is released first so that the unique_ptr's deleter does not run a second time on
    // the same pointer.
    QVStream* raw = stream.release();
    return closeAndDeleteStream(raw);
}

QVDynamicMemStream* newMemoryStream()
{
    QVDynamicMemStream* stream = new (std::nothrow) QVDynamicMemStream();
    if (stream == nullptr)
        return nullptr;
    if (stream->initialize(4096) != 0 || stream->open() != 0) {
        delete stream;
        return nullptr;
    }
    return stream;
}

int64_t streamSize(QVStream* stream)
{
    if (stream == nullptr)
        return -1;
    const int64_t position = stream->tell();
    if (position < 0 || stream->seek(0, QV_SEEK_END) != 0)
        return -1;
    const int64_t size = stream->tell();
    // The saved position is restored before the size is checked, so a failed second tell still
    // leaves the stream where it was.
    if (stream->seek(position, QV_SEEK_BEG) != 0 || size < 0)
        return -1;
    return size;
}

QVStream* duplicateStreamAtPosition(QVStream* stream)
{
    if (stream == nullptr)
        return nullptr;
    const int64_t position = stream->tell();
    if (position < 0)
        return nullptr;
    // A handle or sub-stream duplicate comes back closed, so the copy is opened here and sought to
    // the original's absolute position; on failure it is deleted, which closes it.
    QVStream* copy = stream->duplicate();
    if (copy == nullptr)
        return nullptr;
    if (copy->open() != 0 || copy->seek(position, QV_SEEK_BEG) != 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

} // namespace Quorvel
